// Bluetooth identities, initial modes and the start-up borrow release.
#include "CarplayLib.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "commands/middleware_values.h"
#include "core/cp_log.h"
#include "core/cp_records.h"
#include "hu_fixed.h"
#include "core/cp_states.h"
#include "hu_os.h"

namespace {

// The type test matters as much as the name: a processing instruction in the same sibling list
// carries its target as its name, so one called "address" would otherwise pass for the element.
// The comparison is case-sensitive, so "Address" does not match.
bool nodeNamed(xmlNodePtr node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// The text of the first option/manage/address element; false when there is none.
bool findAddress(xmlNodePtr root, QString* address)
{
    // A manage element without an address does not end the search. With two manage elements, the
    // first empty and the second holding an address, the second one's address is returned.
    for (xmlNodePtr manage = root->children; manage; manage = manage->next) {
        if (!nodeNamed(manage, "manage"))
            continue;
        for (xmlNodePtr node = manage->children; node; node = node->next) {
            if (!nodeNamed(node, "address"))
                continue;
            // The content is a newly allocated string that must go back through xmlFree, which
            // happens after the QString has taken its copy. An address element without text still
            // counts as found and gives an empty string, so the caller then overwrites the stored
            // address with an empty one.
            xmlChar* content = xmlNodeGetContent(node);
            *address = QString::fromLatin1(content ? reinterpret_cast<const char*>(content) : "");
            xmlFree(content);
            return true;
        }
    }
    return false;
}

// libxml2 prints its messages to stderr unless told otherwise; those of the
// option file's parse go to the plug-in's trace instead, so the head unit's
// log has them in order with everything else. libxml2's handlers are per
// thread: the previous ones come back when the parse is done.
class XmlMessagesToTrace
{
public:
    // The old handlers and their contexts are saved in the initialiser list, before the body
    // replaces them. Saving them any later would save this class's own handlers, and the
    // destructor would restore nothing.
    XmlMessagesToTrace()
        : m_structured(xmlStructuredError), m_structuredContext(xmlStructuredErrorContext),
          m_generic(xmlGenericError), m_genericContext(xmlGenericErrorContext)
    {
        xmlSetStructuredErrorFunc(nullptr, structured);
        xmlSetGenericErrorFunc(nullptr, generic);
    }
    ~XmlMessagesToTrace()
    {
        xmlSetStructuredErrorFunc(m_structuredContext, m_structured);
        xmlSetGenericErrorFunc(m_genericContext, m_generic);
    }
    // A copy would run the destructor a second time and put the old handlers back while the first
    // object is still meant to be catching messages.
    XmlMessagesToTrace(const XmlMessagesToTrace&) = delete;
    XmlMessagesToTrace& operator=(const XmlMessagesToTrace&) = delete;

private:
#if LIBXML_VERSION >= 21200
    // From 21200 on, libxml2's handler type takes a pointer to a const error, so the signature has
    // to follow the library it is built against.
    static void structured(void*, const xmlError* error)
#else
    static void structured(void*, xmlErrorPtr error)
#endif
    {
        if (!error || !error->message)
            return;
        const char* level = error->level == XML_ERR_WARNING ? "warning" : "error";
        std::string message = error->message;
        // libxml2 ends its messages with a newline and the trace formats below add their own, so
        // the trailing ones are cut to avoid blank lines in the log.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        if (error->file && error->line > 0)
            CP_TRACE(cp::TraceLevel, "libxml2 %s: %s:%d: %s\n", level, error->file, error->line, message.c_str());
        else
            CP_TRACE(cp::TraceLevel, "libxml2 %s: %s\n", level, message.c_str());
    }

    // Only what libxml2 writes outside its structured reports comes here.
    static void generic(void*, const char* format, ...)
    {
        char text[1024];
        va_list ap;
        va_start(ap, format);
        // Longer output is cut to 1023 characters plus the terminator. A call that brings only a
        // line break ends up empty below and is not traced.
        std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        std::string message = text;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        if (!message.empty())
            CP_TRACE(cp::TraceLevel, "libxml2: %s\n", message.c_str());
    }

    xmlStructuredErrorFunc m_structured;
    void* m_structuredContext;
    xmlGenericErrorFunc m_generic;
    void* m_genericContext;
};

} // namespace

void CCarplayLib::read_xml_btaddress()
{
    if (xmlKeepBlanksDefault(0) == 0)
        CP_TRACE(cp::TraceLevel, "xmlKeepBlanksDefault is Zero !! \n");

    const std::string path = hu_path(hu::kBtOptionFile);
    // The file comes from outside: nothing it names is fetched from the
    // network, and external entities and DTDs are not loaded (no NOENT,
    // no DTDLOAD). The messages are reported to the handlers alone.
    xmlDocPtr doc = nullptr;
    {
        XmlMessagesToTrace messages;
        doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    if (!doc) {
        CP_TRACE(cp::TraceLevel, "xmlDoc is NULL \n");
        return;
    }

    QString address;
    bool found = false;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!root)
        CP_TRACE(cp::TraceLevel, "xmlDocGetRootElement is NULL \n");
    else if (xmlStrcmp(root->name, reinterpret_cast<const xmlChar*>("option")) == 0)
        found = findAddress(root, &address);
    xmlFreeDoc(doc);

    // Only an address in its form is kept (empty: none given); anything else
    // would reach the middleware as identifiers it cannot read.
    if (found && !address.isEmpty() && !cp::isBtAddress(address)) {
        writeErrorLine("@KVR**CCarplayLib::read_xml_btaddress*address*");
        found = false;
    }
    if (found) {
        StateLock lock(m_state_mutex);
        m_btAddress = address;
    }
}

void CCarplayLib::get_mac_serial_and_initmode(OVDev*, GVariant* mac, GVariant*, void*)
{
    // Anything but a variant holding a byte array carries no address.
    GVariant* inner = nullptr;
    if (mac && g_variant_is_of_type(mac, G_VARIANT_TYPE_VARIANT))
        inner = g_variant_get_variant(mac);
    gsize length = 0;
    const char* bytes = nullptr;
    if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BYTESTRING))
        bytes = static_cast<const char*>(g_variant_get_fixed_array(inner, &length, 1));

    if (!bytes || length == 0) {
        writeErrorLine("@KVR**CCarplayLib::get_mac_serial_and_initmode**g_variant_get_fixed_array()**");
    } else {
        QByteArray text(bytes, static_cast<int>(strnlen(bytes, length)));
        for (char& c : text)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        StateLock lock(m_state_mutex);
        m_macAddrstr = QString::fromUtf8(text);
    }
    if (inner)
        g_variant_unref(inner);
}

// The address is kept as given, without a change of case. It must therefore be in capitals to
// equal m_macAddrstr.
void CCarplayLib::set_bt_address(QString address)
{
    StateLock lock(m_state_mutex);
    m_bt_address = address;
}

void CCarplayLib::cp_Libsetwarningflag(bool flag)
{
    StateLock lock(m_state_mutex);
    m_warningframeflag = flag;
}

void CCarplayLib::carplayLib_Set_Initmode()
{
    OVCarplayInitModes modes;
    std::memset(&modes, 0, sizeof modes);
    modes.length = sizeof modes;
    bool declareLastScreen = false;
    {
        StateLock lock(m_state_mutex);
        m_initModeTime = cp::InitModesSent;

        // The audio rule of the cases that leave the audio to the phone.
        auto audioRule = [&] {
            if (m_cp_sourcestatus == cp::SourceNone || m_cp_sourcestatus == cp::SourceMusic ||
                m_cp_sourcestatus == cp::SourceDummyPlaying) {
                cp::setAudio(modes, cp::kTakeNiceToHave);
                m_play_status = false;
                if (m_music_borrow) {
                    m_music_borrow = false;
                    writeTrace("m_music_borrow = false");
                }
            } else {
                cp::setAudio(modes, cp::kTakeUserInitiated);
            }
        };

        if (m_warningframeflag || m_interrupt_src == cp::InterruptPowerOff) {
            writeTrace("warningframeflag  screen borrow");
            cp::setScreen(modes, cp::kBorrow);
            cp::setAudio(modes, cp::kBorrow);
            m_screen_borrow = true;
            m_music_borrow = true;
        } else if (m_interrupt_src == cp::InterruptRearView) {
            writeTrace("BACK  screen borrow");
            cp::setScreen(modes, cp::kBorrow);
            m_screen_borrow = true;
            audioRule();
        } else if (m_btcall) {
            writeTrace("m_btcall  BORROW");
            cp::setScreen(modes, cp::kBorrow);
            cp::setAudio(modes, cp::kBorrowNeverTaken);
            m_rmbtborrow_status = true;
        } else {
            if (m_last_screen == cp::LastScreenCarplay || m_is_first_connect) {
                cp::setScreen(modes, cp::kTakeNiceToHave);
                m_is_first_connect = false;
                if (m_screen_borrow) {
                    m_screen_borrow = false;
                    writeTrace("ACCESSORY_SCREEN m_screen_borrow = false");
                }
                declareLastScreen = true;
            } else {
                cp::setScreen(modes, cp::kTakeUserInitiated);
            }
            audioRule();
        }

        const uint8_t call = m_btcall ? cp::AppModeHeadUnit : cp::AppModeNotHeadUnit;
        modes.phone_call = call;
        modes.speech = call;
        modes.turn_by_turn = m_navi_states ? cp::AppModeHeadUnit : cp::AppModeNotHeadUnit;
    }

    if (declareLastScreen)
        set_last_screen_carplay();
    sendInitModes(modes);
}

void CCarplayLib::carplayLib_Set_CheckMAC()
{
    // The phone paired with the head unit gets the main audio at once.
    bool requestAudio = false;
    OVDev* dev = nullptr;
    {
        StateLock lock(m_state_mutex);
        if (!m_warningframeflag && m_interrupt_src != cp::InterruptPowerOff && m_macAddrstr == m_bt_address) {
            requestAudio = true;
            m_play_status = false;
            if (m_music_borrow)
                m_music_borrow = false;
        }
        dev = m_global_dev;
    }

    if (requestAudio && dev)
        sendResourceMode(dev, cp::requestAudioAtConnect());
    else
        writeTrace("carplayLib_Set_CheckMAC no audio request");
}

void CCarplayLib::change_init_mode()
{
    StateLock lock(m_state_mutex);
    m_start_working = true;
    if (!m_iap2) {
        writeErrorLine("@KVR**CCarplayLib::change_init_mode**m_iap2 == NULL**");
        return;
    }
    if (!m_global_dev) {
        writeErrorLine("@KVR**CCarplayLib::change_init_mode**m_global_dev == NULL**");
        m_modeneverflag = true;
        return;
    }
    m_agree_timer->start(cp::kAgreeDelayMs);
}
