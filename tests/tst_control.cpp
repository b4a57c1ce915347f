// The control object and the core's spine: construction, timers, the
// connection-status slot, the signal relays and the core's meta-object.
#include <QMetaMethod>
#include <QtTest>

#include <functional>
#include <thread>

#include "CarplayCtrl.h"
#include "record_format.h"
#include "sim_core.h"

namespace {

// Lists the signatures of one method type, so it serves for slots as well as signals. Starting at
// methodOffset() leaves out what is inherited from QObject, and the result is in order of
// declaration.
QStringList signalNames(const QMetaObject* mo, QMetaMethod::MethodType type)
{
    QStringList out;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
        if (mo->method(i).methodType() == type)
            out << QString(mo->method(i).methodSignature());
    return out;
}

// A forwarding operation of the control object, with the core state before
// the call and what shows afterwards that the core operation of that name ran.
struct Forward
{
    // Also the name of the test row, so a failure says which operation did not get through.
    const char* name;
    // Puts the core into a state that differs from the expected one, makes the call on the control
    // object, and returns what can then be seen as text.
    std::function<QString(CCarplayCtrl*, CCarplayLib*)> run;
    const char* expected;
};

// The table is built at the first call and kept, so the rows and the test read the same entries by
// index.
const QList<Forward>& forwards()
{
    using C = CCarplayCtrl*;
    using L = CCarplayLib*;
    // Turns numbers and flags alike into text, true becoming "1". The entries hold a copy of it,
    // because the static table outlives this local variable.
    auto n = [](int v) { return QString::number(v); };
    // clang-format off
    static const QList<Forward> table = {
        {"get_cp_Ctrl_source_status", [n](C c, L l) {
             // This operation and the next read the same core member. They use 7 and 9, so a value
             // left from the first cannot satisfy the second.
             l->m_cp_sourcestatus = 7;
             return n(c->get_cp_Ctrl_source_status()); }, "7"},
        {"get_Ctrl_carplay_phonestatus", [n](C c, L l) {
             l->m_cp_sourcestatus = 9;
             return n(c->get_Ctrl_carplay_phonestatus()); }, "9"},
        {"get_Ctrl_carplay_width", [n](C c, L l) {
             // Width and height are both set, to different values, so a getter that returned the
             // other one would be caught.
             l->m_resolutionw = 800; l->m_resolutionh = 480;
             return n(c->get_Ctrl_carplay_width()); }, "800"},
        {"get_Ctrl_carplay_height", [n](C c, L l) {
             l->m_resolutionw = 800; l->m_resolutionh = 480;
             return n(c->get_Ctrl_carplay_height()); }, "480"},
        {"cp_Ctrl_music_status", [n](C c, L l) {
             l->m_cp_music_status = true;
             return n(c->cp_Ctrl_music_status()); }, "1"},
        {"set_Ctrl_cp_music", [n](C c, L l) {
             // The flag starts as the opposite of what is set, so a call that does nothing leaves
             // "0" and fails. The other setters below are tested in the same way.
             l->m_cp_music = false; c->set_Ctrl_cp_music(true);
             return n(l->m_cp_music); }, "1"},
        {"get_Ctrl_cp_music", [n](C c, L l) {
             l->m_cp_music = true;
             return n(c->get_Ctrl_cp_music()); }, "1"},
        {"set_Ctrl_cp_req_carplaysrc", [n](C c, L l) {
             l->m_cp_req_carplaysrc = false; c->set_Ctrl_cp_req_carplaysrc(true);
             return n(l->m_cp_req_carplaysrc); }, "1"},
        {"carplay_ctrl_set_play_status", [n](C c, L l) {
             l->m_play_status = false; c->carplay_ctrl_set_play_status(true);
             return n(l->m_play_status); }, "1"},
        {"setwarningflag", [n](C c, L l) {
             // This one is cleared rather than set, which a forward that ignored its argument and
             // passed true would not do.
             l->m_warningframeflag = true; c->setwarningflag(false);
             return n(l->m_warningframeflag); }, "0"},
        {"set_bt_addressinfo", [](C c, L l) {
             l->m_bt_address.clear(); c->set_bt_addressinfo("A0B1C2D3E4F5");
             return l->m_bt_address; }, "A0B1C2D3E4F5"},
        {"cp_Ctrl_navi_guidance_start", [n](C c, L l) {
             l->m_navi_states = false; c->cp_Ctrl_navi_guidance_start();
             return n(l->m_navi_states); }, "1"},
        {"cp_Ctrl_navi_guidance_stop", [n](C c, L l) {
             l->m_navi_states = true; c->cp_Ctrl_navi_guidance_stop();
             return n(l->m_navi_states); }, "0"},
        {"cp_Ctrl_get_btcall_status", [n](C c, L l) {
             // The result is saved before the flag is put back. The core is shared by the tests,
             // so a call left running here would carry over into the next ones.
             l->m_btcall = false; c->cp_Ctrl_get_btcall_status(true);
             const bool running = l->m_btcall; l->m_btcall = false;
             return n(running); }, "1"},
        // No session: only the interruption kind is recorded.
        {"carplay_Ctrl_screen_borrow_status", [n](C c, L l) {
             l->m_interrupt_src = 0; l->back_flag = false; l->m_carplay_Lib_connectStatus = cp::DeviceDisconnected;
             c->carplay_Ctrl_screen_borrow_status(true, 3);
             const int src = l->m_interrupt_src; l->m_interrupt_src = 0;
             return n(src); }, "3"},
        {"carplay_ctrl_request_kt58_home", [n](C c, L l) {
             l->m_carplayqml_close = false; c->carplay_ctrl_request_kt58_home();
             const bool closed = l->m_carplayqml_close; l->m_carplayqml_close = false;
             return n(closed); }, "1"},
        // During a session the last screen is kept: the other setter would clear it.
        {"cp_Ctrl_set_carplay_last_screen", [n](C c, L l) {
             // Set up exactly like the next entry, but expects the screen number to survive. Only
             // the pair tells the two similarly named setters apart: had each called the other's
             // core operation, both would fail.
             l->m_carplay_Lib_connectStatus = cp::DeviceConnected; l->m_last_screen = 1;
             c->cp_Ctrl_set_carplay_last_screen();
             const int last = l->m_last_screen;
             l->m_carplay_Lib_connectStatus = cp::DeviceDisconnected; l->m_last_screen = 0;
             return n(last); }, "1"},
        {"cp_set_last_screen_carplay", [n](C c, L l) {
             // The same starting state, and this setter has to clear the screen number.
             l->m_carplay_Lib_connectStatus = cp::DeviceConnected; l->m_last_screen = 1;
             c->cp_set_last_screen_carplay();
             l->m_carplay_Lib_connectStatus = cp::DeviceDisconnected;
             return n(l->m_last_screen); }, "0"},
        {"cpCtrl_change_init_mode", [n](C c, L l) {
             // Reset after reading, like the call flag above, so later tests do not find the core
             // already started.
             l->m_start_working = false; c->cpCtrl_change_init_mode();
             const bool started = l->m_start_working; l->m_start_working = false;
             return n(started); }, "1"},
    };
    // clang-format on
    return table;
}

} // namespace

// The tests share one control object and one core, so each sets the state it depends on before it
// acts. Most emit on the core or call the control object, then compare what a signal log or the
// simulator's event list recorded.
class TstControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void coreMetaObject();
    void timersExistAndIdle();
    void timersAreNamedAndOwned();
    void processEvent_data();
    void processEvent();
    void relaysOnQtThread_data();
    void relaysOnQtThread();
    void relaysFromOtherThreadInOrder();
    void iap2RemovedReachesCoreFirst();
    void requestHomeDropsCachesFirst();
    void forwardsReachCore_data();
    void forwardsReachCore();
    // Has to stay last. Qt Test runs the slots in the order they are declared, and this one leaves
    // a timer running that timersExistAndIdle expects to be idle.
    void startAppStartsAndroidAutoTimer();

private:
    tst::SimCore m_fixture;
    // Borrowed from the fixture, which creates the control object in startControl(). The tests do
    // not delete it.
    CCarplayCtrl* m_ctrl = nullptr;
    CCarplayLib* m_core = nullptr;
};

void TstControl::initTestCase()
{
    m_ctrl = m_fixture.startControl();
    m_core = m_ctrl->m_carplayLib;
    QVERIFY(m_core);
    // The core held by the control object must be the one that instance() returns, or signals
    // emitted on it would not stand for those of the rest of the program.
    QCOMPARE(m_core, CCarplayLib::instance());
}

void TstControl::cleanupTestCase()
{
    // The pointer is cleared once the fixture has stopped, as it must not be used from then on.
    m_fixture.stop();
    m_ctrl = nullptr;
}

// Fixes the names, the signatures and the order of the core's own signals and slots. The odd
// spellings are part of it: a connection made by name would stop working if one were corrected.
void TstControl::coreMetaObject()
{
    const QMetaObject* mo = &CCarplayLib::staticMetaObject;
    QCOMPARE(QString(mo->className()), QString("CCarplayLib"));
    QCOMPARE(QString(mo->superClass()->className()), QString("QObject"));
    const QStringList signalList = {
        "carplayStatusChanged(int)", "disconnect_bluetooth()", "carpalyModesChanged()", "carpalyShow()",
        "SourceChanged(int)",        "carplay_duck_status(int)", "get_DayNightStatus()", "carplay_navi_open()",
        "ipod_play(int)",            "carplay_music_status(int)", "carplay_play()",      "cpswitchoff()",
        "sendgpsdatatodiag(char*)",  "carplaynaviclose()",      "displayOff_Relieve()", "carplayNoConnect()",
        "cp_iap2_removed()",         "carplayIap2ConnectStart()", "cp_timer_start()",
    };
    QCOMPARE(signalNames(mo, QMetaMethod::Signal), signalList);
    const QStringList slotList = {
        "carplay_borrow_remove()",        "after_agree_carplay_borrow_remove()", "cp_carplayiap2connect()",
        "slot_carplayIap2ConnectStart()", "slot_cp_iap2_removed()",              "slot_cp_timer_start()",
    };
    QCOMPARE(signalNames(mo, QMetaMethod::Slot), slotList);
    // 19 signals and 6 slots make 25, so there is no room for an invokable method of another kind
    // that the two lists would miss.
    QCOMPARE(mo->methodCount() - mo->methodOffset(), 25);
    // The cast by name returns the object for its own class and null for a class it does not
    // derive from.
    QCOMPARE(m_core->qt_metacast("CCarplayLib"), static_cast<void*>(m_core));
    QCOMPARE(m_core->qt_metacast("CCarplayCtrl"), static_cast<void*>(nullptr));
}

void TstControl::timersExistAndIdle()
{
    const QList<QPair<QTimer*, int>> timers = {
        {m_ctrl->m_send_x_y_Timer, 30},   {m_ctrl->m_naviInfoTimer, 1000},    {m_ctrl->m_naviLongLatTimer, 50},
        {m_ctrl->m_naviDirectionTimer, 50}, {m_ctrl->m_naviGyroTimer, 50}, {m_ctrl->m_naviAccTimer, 50},
        {m_ctrl->m_aaRefreshTimer, 500},
    };
    // These seven repeat at their interval once started, but construction alone must not start
    // them.
    for (const auto& t : timers) {
        QVERIFY(t.first);
        QCOMPARE(t.first->interval(), t.second);
        QVERIFY2(!t.first->isActive(), qPrintable(QString("timer of %1 ms runs after construction").arg(t.second)));
        QVERIFY(!t.first->isSingleShot());
    }
    QCOMPARE(m_core->m_borrow_remove_timer->interval(), 100);
    // The two borrow timers fire once per start. Only the first has its interval checked.
    QVERIFY(m_core->m_borrow_remove_timer->isSingleShot());
    QVERIFY(m_core->m_agree_timer->isSingleShot());
    // Unlike those two, this one repeats, every 10 seconds, until it is stopped.
    QCOMPARE(m_core->m_carplayiap2connect->interval(), 10000);
    QVERIFY(!m_core->m_carplayiap2connect->isSingleShot());
    for (QTimer* t : {m_core->m_borrow_remove_timer, m_core->m_agree_timer, m_core->m_carplayiap2connect})
        QVERIFY(!t->isActive());
}

// A recording names each tick after its timer, and a replay finds the timers
// among their owners' children by those names: every one, each once.
void TstControl::timersAreNamedAndOwned()
{
    const QList<QPair<QTimer*, QString>> timers = {
        {m_ctrl->m_send_x_y_Timer, "cp_ctrl_send_x_y_Timer"},
        {m_ctrl->m_naviInfoTimer, "navi_info_slot"},
        {m_ctrl->m_naviLongLatTimer, "navi_info_long_lat_slot"},
        {m_ctrl->m_naviDirectionTimer, "navi_info_direction_slot"},
        {m_ctrl->m_naviGyroTimer, "navi_info_gyro_slot"},
        {m_ctrl->m_naviAccTimer, "navi_info_acc_slot"},
        {m_ctrl->m_aaRefreshTimer, "refreshTime_naviInfoToAA"},
        {m_core->m_borrow_remove_timer, "carplay_borrow_remove"},
        {m_core->m_agree_timer, "after_agree_carplay_borrow_remove"},
        {m_core->m_carplayiap2connect, "cp_carplayiap2connect"},
    };
    QStringList owned;
    // Only direct children are taken, so a timer is counted once, under its own owner, even if one
    // owner is the parent of the other.
    for (QObject* owner : {static_cast<QObject*>(m_ctrl), static_cast<QObject*>(m_core)})
        for (QTimer* t : owner->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
            owned << t->objectName();
    QStringList listed;
    for (const char* name : jsonl::record::kTimerNames)
        listed << QString::fromLatin1(name);
    // Ties each member to its name. The list comparison below would not notice two timers that had
    // swapped theirs.
    for (const auto& t : timers)
        QCOMPARE(t.first->objectName(), t.second);
    // Children come in order of creation and the record's names in their own order, so both are
    // sorted. A comparison of lists and not of sets also catches a name that occurs twice.
    owned.sort();
    listed.sort();
    QCOMPARE(owned, listed);
}

void TstControl::processEvent_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<int>("eventid");
    QTest::addColumn<bool>("after");
    QTest::addColumn<QStringList>("signalList");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("connect") << false << 1 << true << QStringList{"cp_icon_display(1)", "carplay_connect"}
                             << QStringList();
    QTest::newRow("disconnect") << true << 0 << false
                                << QStringList{"cp_icon_display(0)", "carplay_disconnect"} << QStringList();
    // Only 1 and 0 are events. Any other number must emit nothing, leave the stored state alone
    // and write one error line, which this row checks from the connected side and the next from
    // the other.
    QTest::newRow("closed status is no event, connected stays")
        << true << 2 << true << QStringList() << QStringList{"@KVR**CCarplayCtrl::processEvent*default*"};
    QTest::newRow("unknown status, disconnected stays")
        << false << -1 << false << QStringList() << QStringList{"@KVR**CCarplayCtrl::processEvent*default*"};
}

void TstControl::processEvent()
{
    QFETCH(bool, before);
    QFETCH(int, eventid);
    QFETCH(bool, after);
    QFETCH(QStringList, signalList);
    QFETCH(QStringList, errors);

    // The state is set before the log is created, so nothing this setter might emit gets into the
    // entries.
    m_ctrl->setcarplayconnectstatus(before);
    tst::SignalLog log(m_ctrl);
    // Errors recorded by earlier tests would otherwise be counted in the comparison at the end.
    sim::clearEvents();
    // Called by name, which reaches a slot whatever its access. Caller and receiver are on the
    // same thread, so it has run by the time the call returns.
    QMetaObject::invokeMethod(m_ctrl, "processEvent", Q_ARG(int, eventid));
    QCOMPARE(log.entries(), signalList);
    QCOMPARE(m_ctrl->getcarplayconnectstatus(), after);
    QCOMPARE(tst::errorTexts(), errors);
}

void TstControl::relaysOnQtThread_data()
{
    QTest::addColumn<QString>("emitted");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("status 1 reaches processEvent")
        << "carplayStatusChanged(1)" << QStringList{"cp_icon_display(1)", "carplay_connect"};
    QTest::newRow("status 0 reaches processEvent")
        << "carplayStatusChanged(0)" << QStringList{"cp_icon_display(0)", "carplay_disconnect"};
    const QStringList plain = {"disconnect_bluetooth", "carpalyModesChanged", "carpalyShow", "get_DayNightStatus",
                               "carplay_navi_open", "carplay_play", "cpswitchoff", "carplaynaviclose",
                               "displayOff_Relieve", "carplayNoConnect", "cp_iap2_removed"};
    // Relays without an argument: the control object's signal has the same name as the core's and
    // appears exactly once.
    for (const QString& name : plain)
        QTest::newRow(qPrintable(name)) << name + "()" << QStringList{name};
    // The 7 is no default of anything here, so it shows that the argument is passed on and not
    // replaced.
    for (const QString& name : QStringList{"SourceChanged", "carplay_duck_status", "ipod_play", "carplay_music_status"})
        QTest::newRow(qPrintable(name)) << QString(name) + "(7)" << QStringList{QString(name) + "(7)"};
    // The log shows a text pointer as "?", so this row proves that the signal arrives but says
    // nothing about its content.
    QTest::newRow("sendgpsdatatodiag") << "sendgpsdatatodiag(?)" << QStringList{"sendgpsdatatodiag(?)"};
}

// Emits a core signal given as text, so the data rows can stay plain strings. "SourceChanged(7)"
// is split into the name and "7"; with empty parentheses the argument is empty and reads as 0.
static void emitCore(CCarplayLib* core, const QString& call)
{
    const QString name = call.left(call.indexOf('('));
    const QString arg = call.mid(call.indexOf('(') + 1).chopped(1);
    const QMetaObject* mo = core->metaObject();
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        // The type is checked along with the name, so that a slot of the same name could not be
        // taken for the signal.
        if (m.methodType() != QMetaMethod::Signal || QString(m.name()) != name)
            continue;
        int value = arg.toInt();
        char* text = nullptr;
        // The layout Qt expects: the first pointer is for a return value, which signals do not
        // have here, and the second points at the argument. A signal without parameters does not
        // read it.
        void* argv[] = {nullptr, m.parameterCount() && m.parameterType(0) == QMetaType::Int
                                     ? static_cast<void*>(&value)
                                     : static_cast<void*>(&text)};
        // activate() wants the index within the class, so the offset is taken off. This works
        // because signals come first among a class's methods.
        QMetaObject::activate(core, &CCarplayLib::staticMetaObject, i - mo->methodOffset(), argv);
        return;
    }
    // QFAIL returns from this helper only. The calling test goes on and compares its log, but the
    // failure is already recorded.
    QFAIL(qPrintable("no core signal " + name));
}

void TstControl::relaysOnQtThread()
{
    QFETCH(QString, emitted);
    QFETCH(QStringList, expected);
    m_ctrl->setcarplayconnectstatus(false);
    // A disconnect is tested from the connected state, the other rows from the disconnected one.
    if (emitted == "carplayStatusChanged(0)")
        m_ctrl->setcarplayconnectstatus(true);
    tst::SignalLog log(m_ctrl);
    emitCore(m_core, emitted);
    // Emitter and receiver share a thread, so the relays have already run and no event loop is
    // needed before the comparison.
    QCOMPARE(log.entries(), expected);
}

void TstControl::relaysFromOtherThreadInOrder()
{
    tst::SignalLog log(m_ctrl);
    // Signals emitted on another thread are queued for the control object's thread. The mix of
    // signals with and without arguments shows that they share one order.
    std::thread other([this] {
        emit m_core->SourceChanged(1);
        emit m_core->carpalyModesChanged();
        emit m_core->carplay_duck_status(0);
        emit m_core->SourceChanged(5);
    });
    // After the join the four emissions are complete, so the empty log below means that they are
    // waiting and not that they are still to come.
    other.join();
    QVERIFY2(log.entries().isEmpty(), "a signal from another thread reached QML before the event loop ran");
    // Runs the event loop until the entries match or the time is up. The queue keeps the order in
    // which the signals were emitted.
    QTRY_COMPARE(log.entries(),
                 (QStringList{"SourceChanged(1)", "carpalyModesChanged", "carplay_duck_status(0)",
                              "SourceChanged(5)"}));
    // The order alone would not show where the relays ran; each entry must have been logged on
    // this thread.
    for (QThread* t : log.threads())
        QCOMPARE(t, QThread::currentThread());
}

void TstControl::iap2RemovedReachesCoreFirst()
{
    tst::SignalLog log(m_ctrl);
    bool watchdogStoppedFirst = false;
    // Looks at the watchdog at the very moment the relay arrives. Checked after the event loop, it
    // would be stopped in either order and prove nothing.
    log.onEntry = [&](const QString& entry) {
        if (entry == "cp_iap2_removed")
            watchdogStoppedFirst = !m_core->m_carplayiap2connect->isActive();
    };
    // The watchdog repeats every 10 seconds and does not end by itself, so finding it idle means
    // that the core's slot stopped it.
    m_core->m_carplayiap2connect->start();
    std::thread other([this] { emit m_core->cp_iap2_removed(); });
    other.join();
    QTRY_COMPARE(log.entries(), QStringList{"cp_iap2_removed"});
    QVERIFY2(watchdogStoppedFirst, "the relay ran before the core's own slot stopped the watchdog");
    m_core->m_carplayiap2connect->stop();
}

void TstControl::requestHomeDropsCachesFirst()
{
    sim::clearEvents();
    m_ctrl->request_cp_home(QString());
    const std::vector<sim::Event> events = sim::events();
    // -1 stands for not found; otherwise these are positions in the event list, which follows the
    // order in which things happened.
    int system = -1, error = -1;
    for (int i = 0; i < int(events.size()); ++i) {
        const sim::Event& e = events[i];
        if (e.kind == "call" && e.fields.value("api").toString() == "system" &&
            e.fields.value("args").toArray().first().toString() == "echo 1 > /proc/sys/vm/drop_caches")
            system = i;
        // This error text comes from the core's own operation, so its position marks when the core
        // was reached.
        if (e.kind == "error" &&
            e.fields.value("text").toString() == "@KVR**CCarplayLib::request_cp_home*ov_dev_carplay_request_ui*")
            error = i;
    }
    // Checked first, because a missing command would leave -1 and let the order check pass. A
    // missing error is caught by the next check, as -1 is never greater than a valid position.
    QVERIFY2(system >= 0, "the cache-drop command was not run");
    QVERIFY2(error > system, "the core was reached before the cache-drop command");
}

void TstControl::forwardsReachCore_data()
{
    // The rows carry only an index into the table, since a Forward holds a function and would need
    // to be registered as a meta-type.
    QTest::addColumn<int>("index");
    for (int i = 0; i < forwards().size(); ++i)
        QTest::newRow(forwards()[i].name) << i;
}

// Each forwarding operation reaches the core operation of its name, with its
// arguments unchanged, and returns the core's result.
void TstControl::forwardsReachCore()
{
    QFETCH(int, index);
    const Forward& forward = forwards()[index];
    QCOMPARE(forward.run(m_ctrl, m_core), QString::fromLatin1(forward.expected));
}

namespace {
// Global because a Qt message handler is a plain function pointer and cannot carry a reference to
// a local list.
QStringList g_debugLines;
void collectDebug(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Keeps debug messages only, formatted with the current pattern, so a category printed in
    // front would be part of the stored line.
    if (type == QtDebugMsg)
        g_debugLines << qFormatLogMessage(type, context, message);
}
} // namespace

void TstControl::startAppStartsAndroidAutoTimer()
{
    // Makes sure that the active timer seen later was started by startApp() and not by an earlier
    // test.
    QVERIFY(!m_ctrl->m_aaRefreshTimer->isActive());
    // The start-up's debug line, which a head unit's log watchers look for,
    // prints as named under Qt's default message pattern: no category before it.
    qSetMessagePattern(QStringLiteral("%{if-category}%{category}: %{endif}%{message}"));
    g_debugLines.clear();
    // The handler is in place only around the call and is put back before the checks, so their own
    // failure messages are printed as usual.
    const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
    m_ctrl->startApp(nullptr);
    qInstallMessageHandler(previous);
    // Looks for a complete line and not a part of one, so a prefix or an addition to the text
    // fails. The message then shows the lines that did come.
    QVERIFY2(g_debugLines.contains(QStringLiteral("startcarplayApp")), qPrintable(g_debugLines.join(QLatin1Char('|'))));
    QVERIFY(m_ctrl->m_aaRefreshTimer->isActive());
    // The GPS thread has to be started by the same call.
    QVERIFY(m_ctrl->m_gps_thread != 0);
    // Starting the application must not start the navigation timer or the touch position timer, so
    // only the refresh timer is running at this point.
    QVERIFY(!m_ctrl->m_naviInfoTimer->isActive());
    QVERIFY(!m_ctrl->m_send_x_y_Timer->isActive());
}

// A core application without a display is enough, and it provides the event loop that the tests
// with a second thread rely on.
QTEST_GUILESS_MAIN(TstControl)
#include "tst_control.moc"
