// Names fixed on the head unit, in one place for the plug-in, the simulation
// and the tests: the positioning service's endpoint, the paths the plug-in
// opens (the OS seam maps them), and the configuration files on flash with
// the text each is created from when it does not exist.
#pragma once

namespace hu {

inline constexpr char kFeedAddress[] = "127.0.0.1";
inline constexpr unsigned short kFeedPort = 21002;

inline constexpr char kBtOptionFile[] = "/etc/duvo/bt_option.xml";
inline constexpr char kIap2Node[] = "/dev/iap2";
inline constexpr char kRoleSwitchFile[] = "/sys/bus/platform/devices/ci_hdrc.0/inputs/switch_role";

inline constexpr char kKnownDevicesFile[] = "hmi_cp.conf";
inline constexpr char kKnownDevicesDefault[] =
    "[carplay]\n"
    "m_lastname = \n"
    "m_listname1 = \nm_listnum1 = 0\n"
    "m_listname2 = \nm_listnum2 = 0\n"
    "m_listname3 = \nm_listnum3 = 0\n"
    "m_listname4 = \nm_listnum4 = 0\n"
    "m_listname5 = \nm_listnum5 = 0\n"
    "m_listname6 = \nm_listnum6 = 0\n"
    "m_listname7 = \nm_listnum7 = 0\n"
    "m_listname8 = \nm_listnum8 = 0\n"
    "m_listname9 = \nm_listnum9 = 0\n"
    "m_listname10 = \nm_listnum10 = 0\n"
    "m_listname11 = \nm_listnum11 = 0\n"
    "m_listname12 = \nm_listnum12 = 0\n"
    "m_listname13 = \nm_listnum13 = 0\n"
    "m_listname14 = \nm_listnum14 = 0\n"
    "m_listname15 = \nm_listnum15 = 0\n"
    "m_listname16 = \nm_listnum16 = 0\n"
    "m_listname17 = \nm_listnum17 = 0\n"
    "m_listname18 = \nm_listnum18 = 0\n"
    "m_listname19 = \nm_listnum19 = 0\n"
    "m_listname20 = \nm_listnum20 = 0\n"
    "m_resolutionw = 960\n"
    "m_resolutionh = 960\n";

inline constexpr char kLastScreenFile[] = "hmi_cp_lastscreen.conf";
inline constexpr char kLastScreenDefault[] = "[carplay_lastscreen]\nm_lastscreen = 0\n";

inline constexpr char kLastFixFile[] = "hmi_gps.conf";
inline constexpr char kLastFixDefault[] = "[cp]\nm_lat = \nm_long = \nm_ns = \nm_ew = \nm_alt = \nm_cog = \n";

} // namespace hu
