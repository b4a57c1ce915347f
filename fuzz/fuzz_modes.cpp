// libFuzzer target: the six strings of a mode report through the core's
// handler, from any state the handler reads. Only two spellings of the owner
// ("Accessory", "accessory") and of the entity ("Controller", "controller")
// carry meaning, so a report must act exactly as the same report with every
// other word replaced by a plain one: same members, same signals, same calls
// and error lines, same last-screen file.
//
// Input: six FuzzedDataProvider strings; the last bytes choose the state
// and which string, if any, is null.
#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QObject>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "CarplayLib.h"
#include "app_source.h"
#include "sim.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_modes: %s\n", what);
    std::abort();
}

// The members the handler reads or writes.
struct State
{
    int lastScreen, interrupt, sourceAction, type, sourceStatus;
    bool warning, qmlClose, naviOpen, homeRequested, music, naviStatus;
    app_source_handle_t source;

    static State of(const CCarplayLib* core)
    {
        return {core->m_last_screen,       core->m_interrupt_src,       core->m_app_source_action,
                core->m_type,              core->m_cp_sourcestatus,     core->m_warningframeflag,
                core->m_carplayqml_close,  core->m_carplay_navi_status, core->m_cp_home_requested,
                core->m_cp_music_status,   core->m_cp_navi_status,      core->m_app_source};
    }
    void applyTo(CCarplayLib* core) const
    {
        core->m_last_screen = lastScreen;
        core->m_interrupt_src = interrupt;
        core->m_app_source_action = sourceAction;
        core->m_type = type;
        core->m_cp_sourcestatus = sourceStatus;
        core->m_warningframeflag = warning;
        core->m_carplayqml_close = qmlClose;
        core->m_carplay_navi_status = naviOpen;
        core->m_cp_home_requested = homeRequested;
        core->m_cp_music_status = music;
        core->m_cp_navi_status = naviStatus;
        core->m_app_source = source;
    }
    auto tied() const
    {
        return std::tie(lastScreen, interrupt, sourceAction, type, sourceStatus, warning, qmlClose, naviOpen,
                        homeRequested, music, naviStatus, source);
    }
    bool operator==(const State& o) const { return tied() == o.tied(); }
};

// Every signal of the core, by index, in the order raised.
class Recorder : public QObject
{
    Q_OBJECT
public:
    explicit Recorder(CCarplayLib* core)
    {
        const QMetaObject* meta = core->metaObject();
        const QMetaMethod seen = metaObject()->method(metaObject()->indexOfSlot("seen()"));
        for (int i = 0; i < meta->methodCount(); ++i)
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                connect(core, meta->method(i), this, seen, Qt::DirectConnection);
    }
    std::vector<int> raised;
public slots:
    void seen() { raised.push_back(senderSignalIndex()); }
};

struct Outcome
{
    State state;
    std::vector<int> raised;
    std::vector<QString> events; // kind and fields, without the time
    QByteArray lastScreenFile;
    bool operator==(const Outcome& o) const
    {
        return state == o.state && raised == o.raised && events == o.events && lastScreenFile == o.lastScreenFile;
    }
};

struct Harness
{
    QTemporaryDir root, data;
    CCarplayLib* core = nullptr;
    Recorder* recorder = nullptr;
    app_source_handle_t attached = 0;

    Harness()
    {
        sim::reset(sim::Platform(), root.path().toStdString(), data.path().toStdString());
        sim::gpsService(false);
        core = CCarplayLib::instance();
        recorder = new Recorder(core);
        app_source_attach(&attached);
    }

    QString lastScreenPath() const { return data.path() + QStringLiteral("/hmi_cp_lastscreen.conf"); }

    Outcome run(const State& start, const std::array<const char*, 6>& s)
    {
        QFile file(lastScreenPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(CCarplayLib::cp_def_lastscreen) < 0)
            fail("cannot seed the last-screen file");
        file.close();
        start.applyTo(core);
        sim::clearEvents();
        recorder->raised.clear();
        core->cp_Lib_modeschange(nullptr, s[0], s[1], s[2], s[3], s[4], s[5], nullptr);
        Outcome out{State::of(core), recorder->raised, {}, {}};
        for (const sim::Event& e : sim::events())
            out.events.push_back(e.kind + QJsonDocument(e.fields).toJson(QJsonDocument::Compact));
        if (file.open(QIODevice::ReadOnly))
            out.lastScreenFile = file.readAll();
        return out;
    }
};

bool isAccessory(const char* owner)
{
    return std::strcmp(owner, "Accessory") == 0 || std::strcmp(owner, "accessory") == 0;
}

bool isController(const char* entity)
{
    return std::strcmp(entity, "Controller") == 0 || std::strcmp(entity, "controller") == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_modes";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Harness harness;

    FuzzedDataProvider input(data, size);
    const int nullAt = input.ConsumeIntegralInRange<int>(0, 31); // 0 to 5: that string is null
    State start{};
    start.lastScreen = input.ConsumeIntegralInRange<int>(0, 1);
    start.interrupt = input.ConsumeIntegralInRange<int>(0, 3);
    start.sourceAction = input.ConsumeIntegralInRange<int>(0, 3);
    start.type = cp::EntertainmentSource + input.ConsumeIntegralInRange<int>(0, 2); // 36, 37 (other), 38
    start.sourceStatus = input.ConsumeIntegralInRange<int>(0, 9);
    const uint8_t flags = input.ConsumeIntegral<uint8_t>();
    start.warning = flags & 1;
    start.qmlClose = flags & 2;
    start.naviOpen = flags & 4;
    start.homeRequested = flags & 8;
    start.music = flags & 16;
    start.naviStatus = flags & 32;
    start.source = flags & 64 ? harness.attached : 0;

    std::array<std::string, 6> words;
    for (std::string& word : words)
        word = input.ConsumeRandomLengthString(48);
    std::array<const char*, 6> given, plain;
    // screen, main audio: owners; speech entity, phone call, turn-by-turn: entities.
    const bool owner[6] = {true, true, false, false, false, false};
    for (int i = 0; i < 6; ++i) {
        given[i] = i == nullAt ? nullptr : words[i].c_str();
        if (!given[i])
            plain[i] = nullptr;
        else if (i == 3) // speech mode: traced only
            plain[i] = "speaking";
        else if (owner[i])
            plain[i] = isAccessory(given[i]) ? given[i] : "Phone";
        else
            plain[i] = isController(given[i]) ? given[i] : "None";
    }

    if (!(harness.run(start, given) == harness.run(start, plain)))
        fail("a report acted on more than the two spellings of its words");
    return 0;
}

#include "fuzz_modes.moc"
