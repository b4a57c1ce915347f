// Known-device list in "hmi_cp.conf".
#include "CarplayLib.h"

#include <cstdio>
#include <cstring>

#include "CHmiBackUp.h"
#include "hu_fixed.h"
#include "core/cp_log.h"
#include "session/known_devices.h"

namespace {

const int kSlots = cp::kKnownDeviceSlots;
const int kNameSize = 100;
const char* const kSection = "carplay";

std::string slotKey(const char* prefix, int slot)
{
    char key[32];
    std::snprintf(key, sizeof key, "%s%d", prefix, slot);
    return key;
}

// A serial as the list holds it: names are read back into kNameSize
// buffers, so a longer serial is stored and compared cut to that size, and
// the same phone always matches its slot.
std::string listedName(const char* serial)
{
    return std::string(serial, strnlen(serial, kNameSize - 1));
}

} // namespace

void CCarplayLib::cp_first_connect(char* m_dev)
{
    if (!m_dev) {
        writeErrorLine("@KVR**CCarplayLib::cp_first_connect*NULL == m_dev*");
        return;
    }

    char names[kSlots][kNameSize];
    std::memset(names, 0, sizeof names);
    int count = 0;

    CHmiBackUp::lockMutex();
    io_conf_inst_t* conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, hu::kKnownDevicesFile, cp_def_content);
    for (int k = 1; k <= kSlots; ++k) {
        CHmiBackUp::getStringValue(conf, kSection, slotKey("m_listname", k).c_str(), names[k - 1], kNameSize);
        count = k;
        if (names[k - 1][0] == '\0')
            break;
    }
    CHmiBackUp::ConfigFileRelease(conf);
    CHmiBackUp::releaseMutex();

    const std::string listed = listedName(m_dev);
    const QString serial = QString::fromLatin1(listed.data(), int(listed.size()));
    for (int k = 0; k < count; ++k)
        if (serial == QString::fromLatin1(names[k]))
            return;

    StateLock lock(m_state_mutex);
    m_is_first_connect = true;
}

void CCarplayLib::cp_update_known_devices(const char* serial)
{
    // [0] is "m_lastname", [1..20] the slot names.
    char names[kSlots + 1][kNameSize];
    std::memset(names, 0, sizeof names);
    // The list members are guarded by the store mutex the caller holds, not
    // by the state lock (that one is never taken inside a store mutex).
    cp::KnownDeviceList list;

    io_conf_inst_t* conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, hu::kKnownDevicesFile, cp_def_content);
    CHmiBackUp::getStringValue(conf, kSection, "m_lastname", names[0], kNameSize);
    for (int k = 1; k <= kSlots; ++k)
        CHmiBackUp::getStringValue(conf, kSection, slotKey("m_listname", k).c_str(), names[k], kNameSize);
    for (int k = 1; k <= kSlots; ++k) {
        char text[kNameSize] = {0};
        CHmiBackUp::getStringValue(conf, kSection, slotKey("m_listnum", k).c_str(), text, kNameSize);
        list[k - 1].name = names[k];
        list[k - 1].counter = cp::knownDeviceCounter(text);
        dev_num[k - 1] = list[k - 1].counter.value_or(0);
    }
    CHmiBackUp::ConfigFileRelease(conf);

    m_cur_dev_id = QString::fromUtf8(serial);
    m_lastname = QString::fromUtf8(names[0]);
    for (int k = 0; k < kSlots; ++k)
        m_listname[k] = QString::fromUtf8(names[k + 1]);
    CP_TRACE(cp::TraceLevel, "m_cur_dev_id = %s\n", serial);
    for (int k = 0; k < kSlots; ++k)
        CP_TRACE(cp::TraceLevel, "dev_num[%d] = %d\n", k + 1, dev_num[k]);

    const std::string listed = listedName(serial);
    const cp::KnownDeviceUpdate update = cp::updateKnownDevices(list, names[0], listed);
    if (update.slot < 0)
        return;

    conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, hu::kKnownDevicesFile, cp_def_content);
    if (update.newName) {
        const std::string nameKey = slotKey("m_listname", update.slot + 1);
        if (!listed.empty())
            CHmiBackUp::setStringValue(conf, kSection, nameKey.c_str(), listed.c_str());
        // A name the store refused (a line feed in it) would leave a counted
        // slot without a name, so the phone takes no slot at all.
        char check[kNameSize] = {0};
        CHmiBackUp::getStringValue(conf, kSection, nameKey.c_str(), check, kNameSize);
        if (listed.empty() || listed != check) {
            CHmiBackUp::ConfigFileRelease(conf);
            writeErrorLine("@KVR**CCarplayLib::cp_update_known_devices*serial not storable*");
            return;
        }
    }
    // Keys missing from the file are added in the order they are set.
    if (update.newName)
        CHmiBackUp::setStringValue(conf, kSection, "m_lastname", listed.c_str());
    for (const auto& [slot, counter] : update.counters)
        CHmiBackUp::setIntegerValue(conf, kSection, slotKey("m_listnum", slot + 1).c_str(), counter);
    if (!update.newName)
        CHmiBackUp::setStringValue(conf, kSection, "m_lastname", listed.c_str());
    CHmiBackUp::ConfigFileRelease(conf);
}
