// The desktop platform's scenario player as an integrator's host uses it:
// the host loads the plug-in and starts it itself, the player plays the
// phone's side, and the host's own steps are refused at load.
#include <carplay-platform-sim/scenario_player.h>
#include <carplayctrl/carplayctrl.h>

#include <QLibrary>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "sim.h"

namespace {

// The start comes first, with only a note before it, because a start after a phone step is refused
// at load. Status 18 on the link precedes the session's attach, and the wait keeps the mode report
// apart from it.
const char* const kPhoneSide = R"json({"steps": [
  {"note": "started by the host"}, {"start": "carplay"},
  {"attach": "link", "type": "iap2", "iapType": 2, "serial": "S1"},
  {"status": 18, "dev": "link"},
  {"attach": "session", "type": "carplay", "serial": "S1"},
  {"wait_ms": 100},
  {"signal": "modes_changed", "dev": "session",
   "args": ["Controller", "Controller", "Accessory", "Accessory", "Accessory", "Accessory"]},
  {"wait_ms": 100}]})json";

// The status callback handed to CreateAppControl with a null context. It drops what it gets, since
// the test watches the control's signals instead.
void noStatus(void*, int) {}

} // namespace

// QtTest runs the slots in the order declared here, and they depend on it: initTestCase loads the
// plug-in, playsThePhonesSide creates the control in m_engine's root context, and
// saysWhyTheFeedTookNothing plays against that same control before destroying it.
class TstScenarioPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesTheHostsSteps_data();
    void refusesTheHostsSteps();
    void playsThePhonesSide();
    void saysWhyTheFeedTookNothing();

private:
    // Gives the written file's path, or an empty string when the file cannot be opened or is
    // written short.
    QString write(const QString& name, const QByteArray& text);

    QTemporaryDir m_dir;
    QLibrary m_plugin;
    QQmlEngine m_engine;
};

QString TstScenarioPlayer::write(const QString& name, const QByteArray& text)
{
    // WriteOnly truncates, so the rows that share refused.json each start from an empty file. The
    // QFile closes on return, which flushes the text before the player loads it.
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return file.fileName();
}

void TstScenarioPlayer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_plugin.setFileName(qEnvironmentVariable("CARPLAY_PLUGIN_FILE"));
    // A failure here stops QtTest from running the other slots, so they can resolve symbols
    // without loading first.
    QVERIFY2(m_plugin.load(), qPrintable(m_plugin.errorString()));
}

void TstScenarioPlayer::refusesTheHostsSteps_data()
{
    QTest::addColumn<QByteArray>("text");
    // Looked for inside the message, after the file's name. Steps count from 1: in the second row
    // the start is 1, the attach 2 and the repeated start 3. The ticks row has no step number, as
    // that key stands beside the steps.
    QTest::addColumn<QString>("error");
    QTest::newRow("qml") << QByteArray(R"json({"steps": [{"start": "carplay"}, {"qml": "carplay.getcarplayconnectstatus()"}]})json")
                         << "step 2: qml: the host's own step; the platform plays the phone's side only";
    QTest::newRow("start after a phone step")
        << QByteArray(R"json({"steps": [{"start": "carplay"}, {"attach": "link", "type": "iap2"}, {"start": "carplay"}]})json")
        << "step 3: start: the host starts the plug-in once, before the player plays";
    QTest::newRow("the plug-in's timers held for tick steps")
        << QByteArray(R"json({"ticks": true, "steps": [{"start": "carplay"}, {"tick": "navi_info_slot"}]})json")
        << "ticks: the plug-in's timers are the host's";
    QTest::newRow("the language's own check") << QByteArray(R"json({"steps": [{"wait_ms": -1}]})json") << "step 1: wait_ms";
}

void TstScenarioPlayer::refusesTheHostsSteps()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    const QString file = write(QStringLiteral("refused.json"), text);
    carplay_platform_sim::ScenarioPlayer player;
    QString why;
    QVERIFY(!player.load(file, why));
    QVERIFY2(why.startsWith(file + QLatin1String(": ")) && why.contains(error), qPrintable(why));
    // A refused load leaves nothing to play: no data directory, and play() reports 1 at once.
    QVERIFY(player.dataDir().isEmpty());
    QCOMPARE(player.play(), 1);
}

void TstScenarioPlayer::playsThePhonesSide()
{
    carplay_platform_sim::ScenarioPlayer player;
    QString why;
    QVERIFY2(player.load(write(QStringLiteral("phone.json"), kPhoneSide), why), qPrintable(why));
    // The data directory has to be there after load(), before the host creates the control.
    QVERIFY(QFileInfo(player.dataDir()).isDir());

    const auto create = reinterpret_cast<CreateAppControlFunction>(m_plugin.resolve("CreateAppControl"));
    QVERIFY(create);
    // The control comes back only as the context property of this name. A missing property would
    // convert to a null pointer, which the check below catches.
    create(m_engine.rootContext(), QStringLiteral("carplay"), noStatus, nullptr);
    QObject* control = m_engine.rootContext()->contextProperty(QStringLiteral("carplay")).value<QObject*>();
    QVERIFY(control);
    // Both spies must exist before play(), or they miss what it emits. The signals are looked up
    // by their text at run time, so the spelling must match the plug-in's exactly.
    QSignalSpy connected(control, SIGNAL(cp_icon_display(int)));
    QSignalSpy shown(control, SIGNAL(carpalyShow()));

    QCOMPARE(player.play(), 0);
    QCOMPARE(connected.count(), 1);
    QCOMPARE(connected.at(0).at(0).toInt(), 1);
    QCOMPARE(shown.count(), 1);
}

void TstScenarioPlayer::saysWhyTheFeedTookNothing()
{
    carplay_platform_sim::ScenarioPlayer player;
    QString why;
    // The positioning service is switched off first, so the later sentence has no taker and play()
    // returns 1. In the raw string the line end is a JSON escape, not a real line break.
    const QByteArray text = R"json({"steps": [{"start": "carplay"}, {"gps_service": false}, {"wait_ms": 1500},
        {"gps": "$GNRMC,120000.00,A,3112.34567,N,12128.76543,E,1.25,87.5,050324,,,A*46\r\n"}]})json";
    QVERIFY2(player.load(write(QStringLiteral("feed.json"), text), why), qPrintable(why));
    QCOMPARE(player.play(), 1);
    const QString problem = QString::fromStdString(sim::gpsFeedProblem());
    // The port differs between runs, so only the text on either side of it is compared.
    QVERIFY2(problem.startsWith(QLatin1String("the positioning service at 127.0.0.1:"))
                 && problem.endsWith(QLatin1String(" refused the connection")),
             qPrintable(problem));
    // Ends the control that playsThePhonesSide created, while the engine holding it still exists.
    const auto destroy = reinterpret_cast<DestroyAppControlFunction>(m_plugin.resolve("DestroyAppControl"));
    QVERIFY(destroy);
    destroy();
}

QTEST_GUILESS_MAIN(TstScenarioPlayer)
#include "tst_scenario_player.moc"
