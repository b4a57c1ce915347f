// The plug-in as the HMI host sees it: loaded by file name, entered through
// its plain exported names, published to QML under the host's name.
#include <QLibrary>
#include <QMetaMethod>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "hmi_framework.h"
#include "sim.h"

namespace {

// The library lookup returns an untyped pointer, so the compiler can't check these signatures.
// They have to be kept equal to the exported functions by hand.
typedef void (*CreateFn)(void*, QString, CALLBACK_APP_STATUS, void*);
typedef void (*DestroyFn)();

// Snapshot taken during the callback. The status starts at -1, so a record that was never filled
// in can't pass for the expected 1.
struct HostCall
{
    void* data = nullptr;
    int status = -1;
    bool registeredBefore = false;
};

// File-level state, because the host callback is a plain function pointer. Its one data argument
// carries the host's token and is itself under test.
QQmlContext* g_context = nullptr;
QString g_name;
QList<HostCall> g_hostCalls;

// Looks the object up while the plug-in is still inside its create call, the one moment that shows
// whether registration came before the report. An unknown name gives an invalid variant, which
// converts to a null pointer and so records false.
void hostCallback(void* data, int status)
{
    HostCall call;
    call.data = data;
    call.status = status;
    call.registeredBefore = g_context && g_context->contextProperty(g_name).value<QObject*>() != nullptr;
    g_hostCalls.append(call);
}

// Renders methods as "void processEvent(int eventid)", with the parameter name left out when the
// class declares none, as in "void SourceChanged(int)". Return types and names are included
// because a plain signature carries neither. Inherited methods are skipped.
QStringList methodsOf(const QMetaObject* mo, QMetaMethod::MethodType type)
{
    QStringList out;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() != type)
            continue;
        QStringList params;
        const QList<QByteArray> types = m.parameterTypes();
        const QList<QByteArray> names = m.parameterNames();
        for (int p = 0; p < types.size(); ++p)
            params << (names.value(p).isEmpty() ? QString(types[p]) : QString(types[p] + ' ' + names[p]));
        out << QString("%1 %2(%3)").arg(QString(m.typeName()), QString(m.name()), params.join(", "));
    }
    return out;
}

} // namespace

// The tests build on each other in declaration order. The library is loaded once,
// createRegistersAndReportsOnce() supplies the object that later tests inspect, and
// destroyKeepsBindings() has to come last because it calls the plug-in's exit function.
class TstPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void createRegistersAndReportsOnce();
    void qmlSeesTheObject_data();
    void qmlSeesTheObject();
    void wrongArgumentCountFailsInQml();
    void metaObjectSignals();
    void metaObjectSlots();
    void metaObjectInvokables();
    void metaObjectShape();
    void castsByName();
    void destroyKeepsBindings();

private:
    // Temporary directories for the simulated platform's root and data, removed again when the
    // test object goes away.
    QTemporaryDir m_root;
    QTemporaryDir m_data;
    QLibrary m_lib;
    QQmlEngine* m_engine = nullptr;
    // Taken from the QML context and not deleted here.
    QObject* m_object = nullptr;
    // Its address is what counts: the plug-in must hand the same pointer back to the callback.
    int m_hostToken = 42;
};

// The simulated platform is set up before the library is loaded, so the plug-in's code finds it in
// place from the start. The path of the plug-in comes from the environment; if it is unset or
// loading fails, the remaining tests are skipped.
void TstPlugin::initTestCase()
{
    QVERIFY(m_root.isValid() && m_data.isValid());
    sim::reset(sim::Platform(), m_root.path().toStdString(), m_data.path().toStdString());

    const QString file = qEnvironmentVariable("CARPLAY_PLUGIN_FILE");
    QVERIFY2(!file.isEmpty(), "CARPLAY_PLUGIN_FILE not set");
    m_lib.setFileName(file);
    QVERIFY2(m_lib.load(), qPrintable(m_lib.errorString()));

    m_engine = new QQmlEngine(this);
    g_context = m_engine->rootContext();
    // The QML expressions below spell this name out, so a change here has to be made there too.
    g_name = "cpTestName";
}

// Resolving the undecorated names shows that the entry points are exported with C linkage, as a
// host that looks them up by text needs. The create call must report back once, with the host's
// own pointer and status 1, after the object is already visible in the context.
void TstPlugin::createRegistersAndReportsOnce()
{
    auto create = reinterpret_cast<CreateFn>(m_lib.resolve("CreateAppControl"));
    QVERIFY2(create, "CreateAppControl not exported under its plain name");
    QVERIFY(m_lib.resolve("DestroyAppControl"));

    create(g_context, g_name, hostCallback, &m_hostToken);

    QCOMPARE(g_hostCalls.size(), 1);
    QCOMPARE(g_hostCalls[0].data, static_cast<void*>(&m_hostToken));
    QCOMPARE(g_hostCalls[0].status, 1);
    QVERIFY2(g_hostCalls[0].registeredBefore, "host told before the object was registered");

    m_object = g_context->contextProperty(g_name).value<QObject*>();
    QVERIFY(m_object);
    QCOMPARE(QString(m_object->metaObject()->className()), QString("CCarplayCtrl"));
}

// The rows share one object, so a row that changes state has to restore it.
void TstPlugin::qmlSeesTheObject_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("not connected at start") << "cpTestName.getcarplayconnectstatus()" << QVariant(false);
    QTest::newRow("line-diag flag starts true") << "cpTestName.carplay_getLineDiagSrcChangeFlag()" << QVariant(true);
    // Sets the flag to false, reads it, then puts back the initial true before returning. Wrapping
    // the steps in a function lets a single expression do all of this.
    QTest::newRow("flag round trip")
        << "(function(){ cpTestName.carplay_SetLineDiagSrcChangeFlag(false);"
           " var v = cpTestName.carplay_getLineDiagSrcChangeFlag();"
           " cpTestName.carplay_SetLineDiagSrcChangeFlag(true); return v; })()"
        << QVariant(false);
    QTest::newRow("android auto starts off") << "cpTestName.get_carplay_Ctrl_AndroidAutoStatus()" << QVariant(false);
    QTest::newRow("invokable is a function") << "typeof cpTestName.cpMouseAreaEvent" << QVariant("function");
    QTest::newRow("signal is visible") << "typeof cpTestName.carplay_connect" << QVariant("function");
    // A C++ method that is neither a slot, a signal nor marked invokable isn't in the meta-object,
    // so QML sees it as undefined.
    QTest::newRow("native operation hidden") << "typeof cpTestName.ctrl_ov_restart" << QVariant("undefined");
}

// The error check comes first, because a failed evaluation returns an invalid variant and the
// comparison alone would hide the reason.
void TstPlugin::qmlSeesTheObject()
{
    QFETCH(QString, expression);
    QFETCH(QVariant, expected);
    QQmlExpression expr(g_context, nullptr, expression);
    const QVariant value = expr.evaluate();
    QVERIFY2(!expr.hasError(), qPrintable(expr.error().toString()));
    QCOMPARE(value, expected);
}

// cpMouseAreaEvent takes three arguments, so the engine must raise an error instead of filling in
// a default. Events are cleared beforehand, and the two checks at the end show that the call
// stopped in the engine without touching the core or the device.
void TstPlugin::wrongArgumentCountFailsInQml()
{
    sim::clearEvents();
    QQmlExpression expr(g_context, nullptr, "cpTestName.cpMouseAreaEvent(1, 2)");
    expr.evaluate();
    QVERIFY2(expr.hasError(), "a call with two of three arguments was accepted");
    QVERIFY2(sim::calls("ov_dev_carplay_send_signal_touch").empty(), "the bad call reached the phone");
    QVERIFY2(sim::errors().empty(), "the bad call reached the core");
}

// Compares parameter names as well as types, since QML signal handlers can refer to a signal's
// arguments by name. Renaming one would break such handlers without a compile error.
void TstPlugin::metaObjectSignals()
{
    const QStringList expected = {
        "void carplay_connect()",
        "void carplay_disconnect()",
        "void carpalyModesChanged()",
        "void disconnect_bluetooth()",
        "void SourceChanged(int)",
        "void cp_icon_display(int eventid)",
        "void carpalyShow()",
        "void carplay_duck_status(int)",
        "void get_DayNightStatus()",
        "void carplay_navi_open()",
        "void ipod_play(int)",
        "void cpCtrl_send_Timer()",
        "void cp_navi_info_direction()",
        "void carplay_music_status(int)",
        "void carplay_play()",
        "void cpswitchoff()",
        "void sendgpsdatatodiag(char*)",
        "void carplaynaviclose()",
        "void navi_gps_data()",
        "void displayOff_Relieve()",
        "void naviInfoToAA(QString mlat, QString mlong, QString malt, QString mcog, QString numSV, QString mHDOP)",
        "void naviGPSInfoToAA(QString m_gps)",
        "void carplayNoConnect()",
        "void cp_iap2_removed()",
        "void setQuickLinkHideToCP()",
        "void setQuickLinkShowToCP()",
    };
    QCOMPARE(methodsOf(m_object->metaObject(), QMetaMethod::Signal), expected);
}

// These eight must appear as slots and not as invokables, which metaObjectShape() also relies on
// for its index ranges.
void TstPlugin::metaObjectSlots()
{
    const QStringList expected = {
        "void processEvent(int eventid)",  "void cp_ctrl_send_x_y_Timer()",   "void navi_info_slot()",
        "void navi_info_long_lat_slot()",  "void navi_info_gyro_slot()",      "void navi_info_acc_slot()",
        "void navi_info_direction_slot()", "void refreshTime_naviInfoToAA()",
    };
    QCOMPARE(methodsOf(m_object->metaObject(), QMetaMethod::Slot), expected);
}

// QML finds these methods by name at run time, so the spelling is part of the interface, odd forms
// such as naivInfoStart included. A correction in C++ alone would break callers when they run, not
// when they are built.
void TstPlugin::metaObjectInvokables()
{
    const QStringList expected = {
        "void cpMouseAreaEvent(int x, int y, int press)",
        "void carplay_register_SourceCallBack()",
        "void request_cp_home(QString)",
        "bool getcarplayconnectstatus()",
        "void cpCtrl_change_init_mode()",
        "void setwarningflag(bool)",
        "void naivInfoStart()",
        "void naivInfoStop()",
        "void naiv_direction_Start()",
        "void naiv_direction_Stop()",
        "void carplay_ctrl_set_play_status(bool)",
        "void cp_set_last_screen_carplay()",
        "QString get_ctrl_gps_lat()",
        "QString get_ctrl_gps_long()",
        "QString get_ctrl_direction()",
        "QString get_ctrl_gps_gyro_x()",
        "QString get_ctrl_gps_gyro_y()",
        "QString get_ctrl_gps_gyro_z()",
        "QString get_ctrl_gps_acc_x()",
        "QString get_ctrl_gps_acc_y()",
        "QString get_ctrl_gps_acc_z()",
        "void set_gps_num(QString num)",
        "void carplay_SetLineDiagSrcChangeFlag(bool flag)",
        "bool carplay_getLineDiagSrcChangeFlag()",
        "void set_carplay_Ctrl_AndroidAutoStatus(bool status)",
        "bool get_carplay_Ctrl_AndroidAutoStatus()",
        "void carplay_Ctrl_setVideoSize()",
        "void carplay_Ctrl_setQuickLinkHide()",
        "void carplay_Ctrl_setQuickLinkShow()",
    };
    // The type Method stands for functions that are invokable but neither signals nor slots.
    QCOMPARE(methodsOf(m_object->metaObject(), QMetaMethod::Method), expected);
}

// Checks the layout that the three lists leave open. 26 signals, 8 slots and 29 invokables make
// the 63 methods, and the zero counts rule out properties, enumerators and class infos. Adding a
// method means updating its list, this total and the index limits in the loop.
void TstPlugin::metaObjectShape()
{
    const QMetaObject* mo = m_object->metaObject();
    QCOMPARE(mo->methodCount() - mo->methodOffset(), 63);
    QCOMPARE(mo->propertyCount() - mo->propertyOffset(), 0);
    QCOMPARE(mo->enumeratorCount() - mo->enumeratorOffset(), 0);
    QCOMPARE(mo->classInfoCount() - mo->classInfoOffset(), 0);
    QCOMPARE(QString(mo->superClass()->className()), QString("CAppControl"));

    // Signals first, then slots, then invokables; the framework base's own come before all of them.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        const int n = i - mo->methodOffset();
        // Positions 0 to 25 are signals, 26 to 33 are slots, and 34 to 62 are invokables.
        const QMetaMethod::MethodType want =
            n < 26 ? QMetaMethod::Signal : (n < 34 ? QMetaMethod::Slot : QMetaMethod::Method);
        QVERIFY2(m.methodType() == want, m.methodSignature().constData());
        const QMetaMethod::Access access = want == QMetaMethod::Signal ? QMetaMethod::Protected : QMetaMethod::Public;
        QVERIFY2(m.access() == access, m.methodSignature().constData());
    }
}

// Casts to the first base and its ancestors keep the object's address. The holder is the second
// base, so a correct cast has to shift the pointer; returning the address unchanged would give
// callers a wrong object. An unknown name must give null.
void TstPlugin::castsByName()
{
    QCOMPARE(m_object->qt_metacast("CCarplayCtrl"), static_cast<void*>(m_object));
    void* holder = m_object->qt_metacast("CMultileton<CCarplayCtrl>");
    QVERIFY(holder);
    QVERIFY2(holder != static_cast<void*>(m_object), "the holder base is the second base, at its own address");
    QCOMPARE(m_object->qt_metacast("CAppControl"), static_cast<void*>(m_object));
    QCOMPARE(m_object->qt_metacast("QObject"), static_cast<void*>(m_object));
    QCOMPARE(m_object->qt_metacast("NoSuchClass"), static_cast<void*>(nullptr));
}

// After the exit call the object must still be registered and answer QML, because bindings in the
// host may outlive it. The callback count must stay at 1, so leaving isn't reported to the host as
// another status.
void TstPlugin::destroyKeepsBindings()
{
    auto destroy = reinterpret_cast<DestroyFn>(m_lib.resolve("DestroyAppControl"));
    QVERIFY(destroy);
    destroy();
    QQmlExpression expr(g_context, nullptr, "cpTestName.getcarplayconnectstatus()");
    const QVariant value = expr.evaluate();
    QVERIFY2(!expr.hasError(), qPrintable(expr.error().toString()));
    QCOMPARE(value, QVariant(false));
    QCOMPARE(g_hostCalls.size(), 1);
}

// The QML engine is used here without a window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TstPlugin)
#include "tst_plugin.moc"
