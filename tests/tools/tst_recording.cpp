// Recordings from the car: the reader's refusals, the import's scenario, the
// comparison, and carplay-sim import/check on recordings made from scenarios
// by record_scenario.
#include "host.h"
#include "recording.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The first line of a recording, where "record" is the format number. withTicks and some refused
// rows edit this text with replace, so its exact spelling matters: a space after a colon would
// leave those edits without effect.
const QByteArray kRun = R"({"t":0,"thread":"qt","kind":"run","utc":1767225600000,"record":1})";
// The second line, with the files as the session found them. A null file was absent, so an import
// of this line seeds just hmi_cp_lastscreen.conf.
const QByteArray kLoad = R"({"t":0,"thread":"qt","kind":"load","files":{"hmi_cp.conf":null,)"
                         R"("hmi_cp_lastscreen.conf":"[x]\n","hmi_gps.conf":null},"bt_option_xml":null})";
// The end of a whole recording: nothing dropped, and neither "from" nor "signal". The shortened
// rows add those keys one by one.
const QByteArray kEnd = R"({"t":0,"thread":"qt","kind":"end","dropped":0})";

QByteArray recordingText(const QByteArrayList& body, const QByteArray& load = kLoad)
{
    // The last line gets its line end too, because a last line without one is taken as cut by a
    // stopped host.
    return (QByteArrayList{kRun, load} + body + QByteArrayList{kEnd}).join('\n') + '\n';
}

// The same in the format that holds the ticks of the plug-in's timers.
QByteArray withTicks(const QByteArrayList& body)
{
    // Replaces every match in the text, so a body must not contain "record":1 itself.
    return recordingText(body).replace("\"record\":1", "\"record\":2");
}

// Text that does not parse gives an empty array here, not an error, so a typing mistake in an
// expected value shows up as a difference in the steps.
QJsonArray jsonArray(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).array();
}

// A line that is not a JSON object gives an empty object. The searches through split recordings
// rely on that: the empty piece after the last line end has no keys and matches nothing.
QJsonObject jsonObject(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// The comparison of a recording with `body` and a replay's trace lines.
QString compareLines(const QByteArrayList& body, const QByteArrayList& replayed)
{
    // A refused recording returns its reason instead of an empty string, so a row that expects no
    // difference fails with that reason and does not pass by accident.
    QString error;
    const std::optional<Recording> recording = parseRecording(QStringLiteral("r.jsonl"), recordingText(body), error);
    if (!recording)
        return QStringLiteral("the recording was refused: ") + error;
    std::vector<QJsonObject> trace;
    for (const QByteArray& line : replayed)
        trace.push_back(jsonObject(line));
    return compareRecording(*recording, trace);
}

// Read from the environment at each call. If it is not set, the program cannot start and runSim
// returns the code -1.
QString sim()
{
    return qEnvironmentVariable("CARPLAY_SIM");
}

// What one run of carplay-sim left behind. The code -1 stands for a run that was not started,
// crashed or timed out, so it cannot be mistaken for the exit codes 0, 1, 2 and 3 that the tests
// look for.
struct Ran
{
    int code = -1;
    QByteArray out, err;
};

Ran runSim(const QStringList& args)
{
    QProcess p;
    p.start(sim(), args);
    Ran ran;
    // Three minutes at most. The wait also fails when the program could not be started. After the
    // kill, the second wait collects the process, so that QProcess is not destroyed while it still
    // runs.
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        ran.err = "carplay-sim did not finish";
        return ran;
    }
    // The exit code means something only after a normal exit, so a crash keeps -1.
    ran.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    ran.out = p.readAllStandardOutput();
    ran.err = p.readAllStandardError();
    return ran;
}

// carplay-sim check of a recording written from `lines` at `path`.
Ran checkLines(const QString& path, const QByteArrayList& lines)
{
    // The lines are joined without a line end after the last. The callers pass the result of
    // split('\n') on text that ended with one, so the list's last item is empty and the join puts
    // the final line end back: "a\nb\n" becomes "a", "b", "" and then "a\nb\n" again.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(lines.join('\n')) < 0) {
        Ran ran;
        ran.err = "cannot write " + QFile::encodeName(path);
        return ran;
    }
    // Closed before the program starts, so that everything buffered is on disk when carplay-sim
    // reads it.
    out.close();
    return runSim({"check", path, "--feed-port", "0"});
}

} // namespace

// Each _data slot fills the rows for the slot of the same name. The first tests call the parser,
// the import and the comparison in this process; those from checkSays on run carplay-sim and judge
// its exit code and output. They share the recordings in m_dir, which are made when first asked
// for, so a test that alters one writes the result under another name.
class TstRecording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refused_data();
    void refused();
    void imported_data();
    void imported();
    void shortened_data();
    void shortened();
    void compared_data();
    void compared();
    void divergenceShowsTheFiveBefore();
    void checkSays_data();
    void checkSays();
    void checkFindsTheAlteredCall();
    void checkFindsTheAlteredTick_data();
    void checkFindsTheAlteredTick();
    void checkSaysSameUpToTheEnd_data();
    void checkSaysSameUpToTheEnd();
    void checkRefuses_data();
    void checkRefuses();
    void importWritesARunnableScenario();
    void aTenHourSessionImportsAndRuns();

private:
    // A recording of `scenario` made by record_scenario, in the test's directory.
    QString record(const QString& scenario);
    // Removed with its contents when the test object is destroyed. It holds the recordings that
    // tests share and the altered copies, told apart by file name alone.
    QTemporaryDir m_dir;
};

// Qt Test calls this before the first test and runs no test if it fails, so a missing temporary
// directory is reported once and not by every test that writes a file.
void TstRecording::initTestCase()
{
    QVERIFY(m_dir.isValid());
    describeControlObject();
}

// The recording is named after the scenario's base name: data/recorded_drive.json gives
// recorded_drive.rec.jsonl. Two scenarios with the same base name in different directories would
// therefore share one recording. Returns an empty string on failure, which callers must test for
// before they use the path.
QString TstRecording::record(const QString& scenario)
{
    const QString out = m_dir.filePath(QFileInfo(scenario).completeBaseName() + ".rec.jsonl");
    // Recording means playing the whole scenario, so it is done once and later calls get the same
    // file. Callers must treat it as read-only, or the next test would start from their changes.
    if (QFile::exists(out))
        return out;
    QProcess p;
    p.start(QStringLiteral(RECORD_SCENARIO), {scenario, out});
    // A scenario that ends with an error counts as not recorded. The end of its error output goes
    // to the test log, since the caller sees just the empty string.
    if (!p.waitForFinished(180000) || p.exitCode() != 0) {
        qWarning("%s", p.readAllStandardError().right(2000).constData());
        return QString();
    }
    return out;
}

// "line" is the line of the recording that the message must name, counted from 1, and "what" is
// how the message goes on after it. A row does not say whether the parser or the import refuses;
// refused() accepts either.
void TstRecording::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("what");
    // A valid event to put before the bad line. With it the bad line is number 4 and not 3, which
    // shows that the number in the message follows the text.
    const QByteArray event = R"({"t":1,"thread":"middleware","kind":"in","step":{"attach":"d1"}})";
    QTest::newRow("empty file") << QByteArray() << 1 << "empty, not a recording";
    // The broken line has its line end and is followed by the end line, so it cannot pass as the
    // cut tail of a stopped host.
    QTest::newRow("not JSON") << recordingText({event, R"({"t":2,"thread":"qt",)"}) << 4 << "not JSON at byte";
    // A cut later in the file merely shortens the recording, but here nothing readable is left
    // before the cut, so the text is refused.
    QTest::newRow("cut in its first line") << kRun.left(20) << 1 << "cut in the middle";
    QTest::newRow("not JSON before a cut line")
        << (kRun + '\n' + kLoad + '\n' + "t=2 qt call\n" + event.left(10)) << 3 << "not JSON at byte";
    // Lines are counted from 1, so 0 cannot be the line the drops start from. The end line is
    // number 4: run, load, one event, end.
    QTest::newRow("a bad end line") << recordingText({event}).replace("\"dropped\":0", "\"dropped\":0,\"from\":0") << 4
                                    << "\"from\" must be a line number";
    QTest::newRow("unknown kind") << recordingText({event, R"({"t":2,"thread":"qt","kind":"bogus"})"}) << 4
                                  << "unknown kind \"bogus\"";
    // Without the "record" key the first line is that of a trace, and the message says so instead
    // of complaining about a missing format.
    QTest::newRow("a trace, not a recording")
        << recordingText({event}).replace(",\"record\":1", "") << 1 << "a trace, not a recording";
    // 3 is the first number past the formats 1 and 2 that are read, so this row has to change when
    // a format is added.
    QTest::newRow("a later format") << recordingText({event}).replace("\"record\":1", "\"record\":3") << 1
                                    << "a recording of format 3; this carplay-sim reads formats 1 to 2";
    // The same kind of step is accepted in format 2. Here the recording says format 1, so its
    // scenario does not turn "ticks" on and the step has no place in it.
    const QByteArray tick = R"({"t":1,"thread":"qt","kind":"in","step":{"tick":"navi_info_slot"}})";
    QTest::newRow("a tick in a recording of the format before ticks")
        << recordingText({tick}) << 3 << "the step cannot be played: tick: needs \"ticks\": true";
    // Written in format 2, so that the step gets past the check on "ticks" and the timer's name is
    // the one thing left to refuse.
    QTest::newRow("a tick of a timer the plug-in lacks")
        << withTicks({QByteArray(tick).replace("navi_info_slot", "no_such_timer")}) << 3
        << "the step cannot be played: tick: the plug-in has no timer \"no_such_timer\"";
    QTest::newRow("no load line") << (kRun + '\n' + event + '\n') << 2 << "must be the \"load\" line";
    QTest::newRow("no time") << recordingText({R"({"thread":"qt","kind":"error","text":"x"})"}) << 3
                             << "\"t\" must be a number of ms from 0";
    // Together with the missing time above and the huge one below, this covers the range: a time
    // must be there, must not be negative and must have a sensible size. 1e300 is a valid JSON
    // number but no count of milliseconds.
    QTest::newRow("a time before the start") << recordingText({R"({"t":-1,"thread":"qt","kind":"error","text":"x"})"})
                                             << 3 << "\"t\" must be a number of ms from 0";
    QTest::newRow("a time past any session") << recordingText({R"({"t":1e300,"thread":"qt","kind":"error","text":"x"})"})
                                             << 3 << "\"t\" must be a number of ms from 0";
    QTest::newRow("a call without api") << recordingText({R"({"t":1,"thread":"qt","kind":"call","args":[]})"}) << 3
                                        << "\"api\" must be a string";
    QTest::newRow("a line after the end") << (recordingText({event}) + event + '\n') << 5 << "follows the \"end\" line";
    // An empty line inside the text is an error, while the line end that closes the last line does
    // not count as one.
    QTest::newRow("an empty line") << recordingText({event, "", event}) << 4 << "empty";
    // wait_ms is a valid scenario step, but no event that came in from outside. The import works
    // the waits out from the times, so a recording must not bring its own.
    QTest::newRow("a desk step, not an event")
        << recordingText({R"({"t":1,"thread":"qt","kind":"in","step":{"wait_ms":5}})"}) << 3
        << "the step is not one inbound event";
    // The message names the line of the recording, 4, and not the number of the step in the
    // scenario, so that the reader can find the line in the file.
    QTest::newRow("a step with wrong arguments")
        << recordingText({event, R"({"t":2,"thread":"middleware","kind":"in","step":)"
                                 R"({"signal":"modes_changed","dev":"d1","args":[1]}})"})
        << 4 << "the step cannot be played: args";
    QTest::newRow("an operation the control object lacks")
        << recordingText({R"({"t":1,"thread":"qt","kind":"in","step":{"hmi":"no_such_operation"}})"}) << 3
        << "the step cannot be played: hmi: the control object has no operation";
    // A call line is refused too when its answer cannot be put in the scenario: 300 does not fit
    // the range 0 to 255. The message names the call's line, although the value ends up in the
    // platform section.
    QTest::newRow("a platform answer no scenario can give")
        << recordingText({R"({"t":1,"thread":"qt","kind":"call","api":"core_rpc_get_info","args":["rpc",0,1],"result":300})"})
        << 3 << "the platform's answer cannot be played: platform: coding_byte4: must be 0 to 255";
    QTest::newRow("a file that is not a plain name")
        << recordingText({}, R"({"t":0,"thread":"qt","kind":"load","files":{"../hmi_cp.conf":"x"},"bt_option_xml":null})")
        << 2 << "the files cannot be seeded: files: ../hmi_cp.conf: must be a plain file name";
    // Neither '$' nor '*' is in the base64 alphabet, so the text cannot be decoded.
    QTest::newRow("feed bytes that are not base64")
        << recordingText({R"({"t":1,"thread":"feed","kind":"in","step":{"gps_b64":"$GN*"}})"}) << 3
        << "the step cannot be played: gps_b64: must be base64";
}

// The text may be refused by the parser or, if that accepts it, by the import; both write to the
// same error string. The import is tried only with a recording in hand, and then it must fail.
void TstRecording::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, what);
    const QString path = QStringLiteral("/recordings/r.jsonl");
    QString error;
    std::optional<Recording> recording = parseRecording(path, text, error);
    if (recording)
        QVERIFY2(!importRecording(*recording, error), "the recording was imported");
    // The message has to start with the path and the line, so a refusal for the right reason at
    // the wrong line fails the test as well.
    const QString where = QStringLiteral("%1: line %2: ").arg(path).arg(line);
    QVERIFY2(error.startsWith(where + what), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
}

// "steps" leaves out the start step, which imported() adds to every row. "ticks" is true just for
// the row written in format 2.
void TstRecording::imported_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("steps");    // after the start step
    QTest::addColumn<QByteArray>("platform"); // empty: only the option file's null
    QTest::addColumn<QByteArray>("files");
    QTest::addColumn<bool>("ticks"); // the scenario's timers tick only at its tick steps

    // What kLoad turns into: its two null files are left out and the third keeps its text.
    const QByteArray lastScreen = R"({"hmi_cp_lastscreen.conf":"[x]\n"})";
    // A wait is written once 5 ms or more have passed since the last one, starting from 0. The
    // events at 2 and 4 get none; the one at 6 gets a wait of 6, the one at 12 the next, 12 - 6 =
    // 6, and the one at 18 the third. The last events, at 20, 21 and 22, are at most 4 ms past 18
    // and get none. The gaps of 2 ms are also too long for a burst.
    QTest::newRow("each inbound kind, 2 ms apart: no bursts, short gaps add up into waits")
        << recordingText({
               R"({"t":2,"thread":"middleware","kind":"in","step":{"attach":"d1","type":"iap2","iapType":2,"serial":"S1","event":0}})",
               R"({"t":4,"thread":"middleware","kind":"in","step":{"signal":"audio_info","dev":"d1","args":[1,0,44100,2]}})",
               R"({"t":6,"thread":"middleware","kind":"in","step":{"status":18,"dev":"d1"}})",
               R"({"t":8,"thread":"middleware","kind":"in","step":{"detach":null}})",
               R"({"t":10,"thread":"middleware","kind":"in","step":{"core_event":1,"text":"T"}})",
               R"({"t":12,"thread":"middleware","kind":"in","step":{"pb_info":9,"data":false}})",
               R"({"t":14,"thread":"middleware","kind":"in","step":{"pb_status":1}})",
               R"({"t":16,"thread":"source","kind":"in","step":{"source":36,"action":0,"power":0}})",
               R"({"t":18,"thread":"feed","kind":"in","step":{"gps":"$GNRMC,1*00\r\n"}})",
               R"({"t":20,"thread":"feed","kind":"in","step":{"gps_b64":"JEcAAQ=="}})",
               R"({"t":21,"thread":"feed","kind":"in","step":{"gps_close":true}})",
               R"({"t":22,"thread":"qt","kind":"in","step":{"hmi":"carplay_Ctrl_screen_borrow_status","args":[true,1]}})",
           })
        << QByteArray(R"([{"attach":"d1","type":"iap2","iapType":2,"serial":"S1","event":0},
              {"signal":"audio_info","dev":"d1","args":[1,0,44100,2]}, {"wait_ms":6}, {"status":18,"dev":"d1"},
              {"detach":null}, {"core_event":1,"text":"T"}, {"wait_ms":6}, {"pb_info":9,"data":false},
              {"pb_status":1}, {"source":36,"action":0,"power":0}, {"wait_ms":6},
              {"gps":"$GNRMC,1*00\r\n"}, {"gps_b64":"JEcAAQ=="}, {"gps_close":true},
              {"hmi":"carplay_Ctrl_screen_borrow_status","args":[true,1]}])")
        << QByteArray() << lastScreen << false;

    // Middleware events 0.2 ms apart join a burst; the last two, 1 ms apart, do not. The Qt
    // thread's line at 10.5 ends the first burst although 10.4 and 10.6 are just as close. The
    // middleware's own call at 10.7 does not end the second, but the source event at 11.0 does. An
    // event left alone stands as a plain step. The wait of 10 comes before the first burst, and
    // nothing later is 5 ms past it.
    QTest::newRow("bursts: middleware back to back, broken by the Qt thread or another component")
        << recordingText({
               R"({"t":10,"thread":"middleware","kind":"in","step":{"attach":"d1"}})",
               R"({"t":10.2,"thread":"middleware","kind":"in","step":{"status":18,"dev":"d1"}})",
               R"({"t":10.4,"thread":"middleware","kind":"in","step":{"signal":"request_ui","dev":"d1"}})",
               R"({"t":10.5,"thread":"qt","kind":"qml","signal":"cp_icon_display","args":[1]})",
               R"({"t":10.6,"thread":"middleware","kind":"in","step":{"status":19,"dev":"d1"}})",
               R"({"t":10.7,"thread":"middleware","kind":"call","api":"ov_object_unref","args":["d1"]})",
               R"({"t":10.8,"thread":"middleware","kind":"in","step":{"status":20,"dev":"d1"}})",
               R"({"t":11.0,"thread":"source","kind":"in","step":{"source":36}})",
               R"({"t":11.2,"thread":"middleware","kind":"in","step":{"status":21,"dev":"d1"}})",
               R"({"t":12.2,"thread":"middleware","kind":"in","step":{"status":22,"dev":"d1"}})",
           })
        << QByteArray(R"([{"wait_ms":10},
              {"burst":[{"attach":"d1"},{"status":18,"dev":"d1"},{"signal":"request_ui","dev":"d1"}]},
              {"burst":[{"status":19,"dev":"d1"},{"status":20,"dev":"d1"}]},
              {"source":36}, {"status":21,"dev":"d1"}, {"status":22,"dev":"d1"}])")
        << QByteArray() << lastScreen << false;

    // The event at 3 gets no wait, so the one at 9 gets all 9 ms. At 1009.4 the wait is 1000, and
    // the files line at 1510 adds a last wait: 1510 - (9 + 1000) = 501. The fraction dropped from
    // the second wait is not lost, as the three add up to 1510. The usleep call at 1200 is the
    // plug-in's own doing and gives neither a step nor a wait.
    QTest::newRow("waits: 5 ms and more since the last wait, and up to the files at unload")
        << recordingText({
               R"({"t":3,"thread":"middleware","kind":"in","step":{"core_event":1}})",
               R"({"t":9,"thread":"middleware","kind":"in","step":{"core_event":2}})",
               R"({"t":1009.4,"thread":"qt","kind":"in","step":{"hmi":"cp_Ctrl_set_night_mode","args":[1]}})",
               R"({"t":1200,"thread":"writer","kind":"call","api":"usleep","args":[1000]})",
               R"({"t":1510,"thread":"qt","kind":"files","files":{}})",
           })
        << QByteArray(R"([{"core_event":1}, {"wait_ms":9}, {"core_event":2}, {"wait_ms":1000},
              {"hmi":"cp_Ctrl_set_night_mode","args":[1]}, {"wait_ms":501}])")
        << QByteArray() << lastScreen << false;

    // One wait step holds at most 1000000000 ms, so 2500000000 is split into two full waits and a
    // rest of 500000000.
    QTest::newRow("a gap longer than one wait can say")
        << recordingText({R"({"t":2500000000,"thread":"middleware","kind":"in","step":{"core_event":1}})"})
        << QByteArray(R"([{"wait_ms":1000000000}, {"wait_ms":1000000000}, {"wait_ms":500000000}, {"core_event":1}])")
        << QByteArray() << lastScreen << false;

    // The first answer of getIpodSwitch, 1, wins over the later 0. The coding byte is item 4 of
    // the list, 192. Two umount2 calls fail before the first that succeeds, so umount_failures is
    // 2 and the failure after it is not counted. The ref of d1 returned null, which marks its
    // attach step with ref_fails; d2 was referenced and stays as it is. The null file in the load
    // line is left out of the files.
    QTest::newRow("platform: the first answer of each call, the option file, a failed ref")
        << recordingText(
               {
                   R"({"t":1,"thread":"qt","kind":"call","api":"CDiagCtrl::getIpodSwitch","args":[],"result":1})",
                   R"({"t":1,"thread":"qt","kind":"call","api":"CDiagCtrl::getIpodSwitch","args":[],"result":0})",
                   R"({"t":1,"thread":"qt","kind":"call","api":"core_rpc_attach","args":[],"result":true})",
                   R"({"t":1,"thread":"qt","kind":"call","api":"core_rpc_get_info","args":["rpc",0,1],"result":[0,0,0,0,192]})",
                   R"({"t":1,"thread":"qt","kind":"call","api":"ov_ipc_connection_create","args":[],"result":true})",
                   R"({"t":1,"thread":"qt","kind":"call","api":"ov_pb_create","args":[],"result":false})",
                   R"({"t":1,"thread":"qt","kind":"call","api":"app_source_attach","args":[],"result":false})",
                   R"({"t":1,"thread":"qt","kind":"call","api":"ov_object_get_properties","args":["d1"],"result":{"type":"iap2"}})",
                   R"({"t":2,"thread":"middleware","kind":"in","step":{"attach":"d1","type":"iap2"}})",
                   R"({"t":2,"thread":"middleware","kind":"call","api":"ov_object_ref","args":["d1"],"result":null})",
                   R"({"t":4,"thread":"middleware","kind":"in","step":{"attach":"d2","type":"carplay"}})",
                   R"({"t":4,"thread":"middleware","kind":"call","api":"ov_object_ref","args":["d2"],"result":"d2"})",
                   R"({"t":4,"thread":"qt","kind":"call","api":"umount2","args":["/dev/iap2","MNT_DETACH"],"result":-1})",
                   R"({"t":4,"thread":"qt","kind":"call","api":"umount2","args":["/dev/iap2","MNT_DETACH"],"result":-1})",
                   R"({"t":4,"thread":"qt","kind":"call","api":"umount2","args":["/dev/iap2","MNT_DETACH"],"result":0})",
                   R"({"t":4,"thread":"qt","kind":"call","api":"umount2","args":["/dev/iap2","MNT_DETACH"],"result":-1})",
                   R"({"t":4,"thread":"qt","kind":"call","api":"sysfs_write","args":["/sys/bus/platform/devices/ci_hdrc.0/inputs/switch_role","host"],"result":false})",
               },
               R"({"t":0,"thread":"qt","kind":"load","files":{"hmi_cp.conf":"A","hmi_cp_lastscreen.conf":null,)"
               R"("hmi_gps.conf":"B"},"bt_option_xml":"<option/>"})")
        << QByteArray(R"([{"attach":"d1","type":"iap2","ref_fails":true}, {"attach":"d2","type":"carplay"}])")
        << QByteArray(R"({"ipod_switch":1,"core_rpc":true,"coding_byte4":192,"ipc_connection":true,"pb_create":false,
              "app_source_attach":false,"umount_failures":2,"role_switch_file":false,"bt_option_xml":"<option/>"})")
        << QByteArray(R"({"hmi_cp.conf":"A","hmi_gps.conf":"B"})") << false;

    // The answer may also be a bare number instead of a list. A call gives no step of its own, so
    // apart from the start step the scenario is empty.
    QTest::newRow("platform: the coding byte as a number")
        << recordingText({R"({"t":1,"thread":"qt","kind":"call","api":"core_rpc_get_info","args":["rpc",0,1],"result":4})"})
        << QByteArray("[]") << QByteArray(R"({"coding_byte4":4,"bt_option_xml":null})") << lastScreen << false;

    // A tick the Qt thread ran before what the event just before it queued
    // comes before that; one after a line of the Qt thread's, or after a gap
    // the replay waits for, comes after.
    QTest::newRow("ticks: where they fired, before what was queued when the Qt thread had done nothing since")
        << withTicks({
               R"({"t":2,"thread":"middleware","kind":"in","step":{"signal":"request_ui","dev":"d1"}})",
               R"({"t":3.5,"thread":"qt","kind":"in","step":{"tick":"navi_info_direction_slot"}})",
               R"({"t":4,"thread":"qt","kind":"qml","signal":"get_DayNightStatus","args":[]})",
               R"({"t":4.2,"thread":"qt","kind":"in","step":{"hmi":"cp_Ctrl_set_night_mode","args":[0],"on":"get_DayNightStatus","emission":1}})",
               R"({"t":6,"thread":"qt","kind":"in","step":{"tick":"navi_info_direction_slot"}})",
               R"({"t":60,"thread":"qt","kind":"in","step":{"tick":"cp_ctrl_send_x_y_Timer"}})",
           })
        << QByteArray(R"([{"signal":"request_ui","dev":"d1"},
              {"hmi":"cp_Ctrl_set_night_mode","args":[0],"on":"get_DayNightStatus","emission":1},
              {"tick":"navi_info_direction_slot","before_queued":true}, {"wait_ms":6},
              {"tick":"navi_info_direction_slot"}, {"wait_ms":54}, {"tick":"cp_ctrl_send_x_y_Timer"}])")
        << QByteArray() << lastScreen << true;
}

// Takes the text through the parser, the import and then the scenario reader, so the import's
// result must be a scenario that can be loaded and not just the expected JSON. The parts are
// compared after that.
void TstRecording::imported()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, steps);
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, files);
    QFETCH(bool, ticks);
    QString error;
    const std::optional<Recording> recording = parseRecording(QStringLiteral("r.jsonl"), text, error);
    QVERIFY2(recording, qPrintable(error));
    const std::optional<QByteArray> scenario = importRecording(*recording, error);
    QVERIFY2(scenario, qPrintable(error));
    QVERIFY2(parseScenario(QStringLiteral("r.json"), *scenario, error), qPrintable(error));

    const QJsonObject doc = jsonObject(*scenario);
    QJsonArray expected = jsonArray(steps);
    // The import begins every scenario with this step; it is added here so that the rows need not
    // repeat it.
    expected.prepend(QJsonObject{{"start", "carplay"}});
    const QJsonArray got = doc.value("steps").toArray();
    // Runs to the end of the longer list. Past the end of an array at() gives an undefined value,
    // which differs from every step, so a missing or an extra step fails with its number. The
    // message wraps each step in an array because a JSON document cannot hold a bare value.
    for (int i = 0; i < std::max(expected.size(), got.size()); ++i)
        QVERIFY2(got.at(i) == expected.at(i),
                 qPrintable(QStringLiteral("step %1: got %2, want %3")
                                .arg(i + 1)
                                .arg(QString::fromUtf8(QJsonDocument(QJsonArray{got.at(i)}).toJson(QJsonDocument::Compact)),
                                     QString::fromUtf8(QJsonDocument(QJsonArray{expected.at(i)}).toJson(QJsonDocument::Compact)))));
    // An empty column stands for what kLoad alone gives: no answers recorded, and the option
    // file's null carried over.
    const QJsonObject wantPlatform = platform.isEmpty() ? QJsonObject{{"bt_option_xml", QJsonValue::Null}} : jsonObject(platform);
    QCOMPARE(doc.value("platform").toObject(), wantPlatform);
    QCOMPARE(doc.value("files").toObject(), jsonObject(files));
    QCOMPARE(doc.value("ticks").toBool(), ticks);
}

// "lastLine" is the number of the last line kept after reading, and "why" the exact text that the
// reader gives for the loss. None of these texts is refused.
void TstRecording::shortened_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("lastLine"); // the last line read
    QTest::addColumn<QString>("why");  // empty: whole

    const QByteArray a = R"({"t":1,"thread":"middleware","kind":"in","step":{"attach":"d1"}})";
    const QByteArray b = R"({"t":2,"thread":"qt","kind":"error","text":"x"})";
    const QByteArray head = kRun + '\n' + kLoad + '\n' + a + '\n' + b + '\n';
    auto ended = [&](const QByteArray& end) { return head + end + '\n'; };
    // In a whole recording the end line itself is kept, so the last line is 5. In the shortened
    // rows below it is not, and the last line is an event.
    QTest::newRow("whole") << ended(kEnd) << 5 << "";
    QTest::newRow("no end line: the host stopped") << head << 4
                                                   << "recording ends at line 4 without an end line: the host stopped";
    QTest::newRow("its last line cut") << (head + b.left(17)) << 4
                                       << "recording ends at line 4 without an end line: the host stopped (line 5 is cut)";
    // 300 zero bytes without a line end count as one cut line, not as a line that is not JSON.
    QTest::newRow("zeros after the last line, as a power cut leaves them")
        << (head + QByteArray(300, '\0')) << 4 << "recording ends at line 4 without an end line: the host stopped (line 5 is cut)";
    // A signal shortens the recording even though nothing was dropped: the session did not end by
    // itself.
    QTest::newRow("a fatal signal")
        << ended(R"({"t":3,"thread":"qt","kind":"end","dropped":0,"signal":"SIGSEGV"})") << 4
        << "recording ends at line 4: the host got SIGSEGV";
    // "from" is the line at which the first dropped event would have stood, so the last line to
    // trust is the one before it: 5 - 1 = 4.
    QTest::newRow("the cap") << ended(R"({"t":3,"thread":"qt","kind":"end","dropped":13930,"from":5,"cause":"cap"})") << 4
                             << "recording ends at line 4: the cap was reached, 13930 events dropped from line 5";
    QTest::newRow("drops from a line, later lines not read")
        << (head + a + '\n' + b + '\n' + R"({"t":3,"thread":"qt","kind":"end","dropped":7,"from":4,"cause":"queue"})" + '\n')
        << 3 << "recording ends at line 3: 7 events dropped from line 4 (the writer fell behind)";
    QTest::newRow("a full disk") << ended(R"({"t":3,"thread":"qt","kind":"end","dropped":2,"from":5,"cause":"disk"})") << 4
                                 << "recording ends at line 4: 2 events dropped from line 5 (the disk was full)";
    QTest::newRow("drops of an older recorder: from its end line")
        << ended(R"({"t":3,"thread":"qt","kind":"end","dropped":2})") << 4
        << "recording ends at line 4: 2 events dropped from line 5";
}

// Besides the reason and the last line, this checks that what is left can still be imported: a
// shortened recording is of use up to its end.
void TstRecording::shortened()
{
    QFETCH(QByteArray, text);
    QFETCH(int, lastLine);
    QFETCH(QString, why);
    QString error;
    const std::optional<Recording> recording = parseRecording(QStringLiteral("r.jsonl"), text, error);
    QVERIFY2(recording, qPrintable(error));
    QCOMPARE(recording->shortened, why);
    QCOMPARE(recording->lines.back().line, lastLine);
    QVERIFY2(importRecording(*recording, error), qPrintable(error));
}

void TstRecording::compared_data()
{
    QTest::addColumn<QByteArrayList>("recorded");
    QTest::addColumn<QByteArrayList>("replayed");
    QTest::addColumn<QString>("divergence"); // empty: the same

    // The next three are sentences that carry the time of day, which differs between a recording
    // and its replay; the rows below change the time, and in one case the position.
    const QByteArray gga = R"({"t":5,"thread":"writer","kind":"call","api":"ov_dev_write_location_data","args":["d1",)"
                           R"("$GPGGA,144842.50,4404.133870,N,12118.856280,W,1,12,1.0,1144.8,M,,M,,*50"]})";
    const QByteArray rmc = R"({"t":6,"thread":"writer","kind":"call","api":"ov_dev_write_location_data","args":["d1",)"
                           R"("$GPRMC,144842.50,A,4404.133870,N,12118.856280,W,0.029,,251226,,,A*63"]})";
    const QByteArray ascd = R"({"t":7,"thread":"writer","kind":"call","api":"ov_dev_write_location_data","args":["d1",)"
                            R"("$PASCD,53322.500,C,P,0,10,0.00,0.000*65"]})";
    const QByteArray a = R"({"t":1,"thread":"qt","kind":"call","api":"ov_pb_create","args":[],"result":true})";
    const QByteArray b = R"({"t":2,"thread":"middleware","kind":"qml","signal":"cp_icon_display","args":[1]})";
    const QByteArray c = R"({"t":3,"thread":"qt","kind":"error","text":"@KVR**x**"})";
    const QByteArray files = R"({"t":9,"thread":"qt","kind":"files","files":{"hmi_cp.conf":"A"}})";
    // Makes the replay's line from a recorded one: it has no answer, and its time is another, as
    // "t":1 becomes "t":1001. The line is taken by value because replace changes it in place.
    auto replay = [](QByteArray line) {
        return line.replace(",\"result\":true", "").replace("\"t\":", "\"t\":100");
    };

    QTest::newRow("the same without times and answers")
        << QByteArrayList{a, b, c, files} << QByteArrayList{replay(a), replay(b), replay(c), replay(files)} << "";
    // Events are compared thread by thread. The middleware's b moves ahead of a, but a still comes
    // before c on the Qt thread, so there is no difference.
    QTest::newRow("threads interleave differently")
        << QByteArrayList{a, b, c} << QByteArrayList{replay(b), replay(a), replay(c)} << "";
    // The time, the date and the checksum that follows from them may differ. The last sentence
    // gives the time in seconds of the day: 14:48:42.5 is 14 * 3600 + 48 * 60 + 42.5 = 53322.5,
    // and 10:10:10.5 is 36610.5.
    QTest::newRow("the location sentences' times")
        << QByteArrayList{gga, rmc, ascd}
        << QByteArrayList{QByteArray(gga).replace("144842.50", "101010.50").replace("*50", "*1F"),
                          QByteArray(rmc).replace("144842.50", "101010.50").replace("251226", "010127"),
                          QByteArray(ascd).replace("53322.500", "36610.500").replace("*65", "*6A")}
        << "";
    // The counterpart of the row above: one digit of the position is enough for a divergence, so
    // leaving out the times must not leave out the rest of the sentence.
    QTest::newRow("a location that moved")
        << QByteArrayList{gga} << QByteArrayList{QByteArray(gga).replace("4404.133870", "4404.133871")}
        << "  recorded: line 3: {\"api\":\"ov_dev_write_location_data\"";
    // Memory addresses change from one process to the next, so two texts that differ in nothing
    // else are the same.
    QTest::newRow("addresses") << QByteArrayList{R"({"t":1,"thread":"qt","kind":"error","text":"at 0x7ffd1234"})"}
                               << QByteArrayList{R"({"t":1,"thread":"qt","kind":"error","text":"at 0x55aa00ff"})"} << "";
    // This call is in the recording but not in the replay's trace. If the comparison did not skip
    // it, every recording that has one would diverge.
    QTest::newRow("the properties read, recorded only for the import")
        << QByteArrayList{a, R"({"t":1,"thread":"qt","kind":"call","api":"ov_object_get_properties","args":["d1"],"result":{}})"}
        << QByteArrayList{replay(a)} << "";
    // The skipped call comes first here, so a itself must still line up with the replay's first
    // event.
    QTest::newRow("the role-switch file opened, recorded only for the import")
        << QByteArrayList{R"({"t":1,"thread":"qt","kind":"call","api":"open","args":["/sys/x"],"result":true})", a}
        << QByteArrayList{replay(a)} << "";
    QTest::newRow("a file missing at the end: null in the recording, left out of the trace")
        << QByteArrayList{R"({"t":9,"thread":"qt","kind":"files","files":{"hmi_cp.conf":"A","hmi_gps.conf":null}})"}
        << QByteArrayList{replay(files)} << "";
    // The null is taken out before the comparison, which is why the report shows the recorded
    // files as an empty object.
    QTest::newRow("a file missing at the end that the replay wrote")
        << QByteArrayList{R"({"t":9,"thread":"qt","kind":"files","files":{"hmi_cp.conf":null}})"}
        << QByteArrayList{replay(files)} << "  recorded: line 3: {\"files\":{},\"kind\":\"files\"}";
    QTest::newRow("an altered call")
        << QByteArrayList{a, b, c} << QByteArrayList{replay(a), replay(b), QByteArray(replay(c)).replace("**x**", "**y**")}
        << "divergent: thread \"qt\", its event 2\n  before (the same in both):\n    line 3: ";
    QTest::newRow("the replay did more")
        << QByteArrayList{a} << QByteArrayList{replay(a), replay(c)} << "  recorded: nothing more on this thread";
    // b was the middleware's one event, so that thread is missing from the replay altogether, and
    // this must be noticed too.
    QTest::newRow("the replay did less")
        << QByteArrayList{a, b} << QByteArrayList{replay(a)} << "  replayed: nothing more on this thread";
    QTest::newRow("other files at the end")
        << QByteArrayList{files} << QByteArrayList{QByteArray(files).replace("\"A\"", "\"B\"")}
        << "  recorded: line 3: {\"files\":{\"hmi_cp.conf\":\"A\"},\"kind\":\"files\"}";
}

// An empty column asks for an empty report; any other needs just to occur in it, since the rows
// give no more than the telling part.
void TstRecording::compared()
{
    QFETCH(QByteArrayList, recorded);
    QFETCH(QByteArrayList, replayed);
    QFETCH(QString, divergence);
    const QString got = compareLines(recorded, replayed);
    if (divergence.isEmpty())
        QVERIFY2(got.isEmpty(), qPrintable(got));
    else
        QVERIFY2(got.contains(divergence), qPrintable(got));
}

void TstRecording::divergenceShowsTheFiveBefore()
{
    QByteArrayList recorded, replayed;
    for (int i = 1; i <= 9; ++i) {
        // The mark %1 stands twice and one arg fills both, so the time and the argument are both i
        // and each event can be told by its number.
        const QByteArray line = QStringLiteral(R"({"t":%1,"thread":"middleware","kind":"call","api":"usleep","args":[%1]})")
                                    .arg(i)
                                    .toUtf8();
        recorded << line;
        replayed << (i == 8 ? QByteArray(line).replace("[8]", "[80]") : line);
    }
    // Events 3 to 7 of the thread are recorded lines 5 to 9.
    QCOMPARE(compareLines(recorded, replayed),
             QStringLiteral("divergent: thread \"middleware\", its event 8\n"
                            "  before (the same in both):\n"
                            "    line 5: {\"api\":\"usleep\",\"args\":[3],\"kind\":\"call\"}\n"
                            "    line 6: {\"api\":\"usleep\",\"args\":[4],\"kind\":\"call\"}\n"
                            "    line 7: {\"api\":\"usleep\",\"args\":[5],\"kind\":\"call\"}\n"
                            "    line 8: {\"api\":\"usleep\",\"args\":[6],\"kind\":\"call\"}\n"
                            "    line 9: {\"api\":\"usleep\",\"args\":[7],\"kind\":\"call\"}\n"
                            "  recorded: line 10: {\"api\":\"usleep\",\"args\":[8],\"kind\":\"call\"}\n"
                            "  replayed: {\"api\":\"usleep\",\"args\":[80],\"kind\":\"call\"}"));
}

// Recordings are named after these files' base names, so a row added here needs a base name of its
// own.
void TstRecording::checkSays_data()
{
    QTest::addColumn<QString>("scenario");
    const QString scenarios = qEnvironmentVariable("CARPLAY_SCENARIO_DIR") + QLatin1Char('/');
    // Location flowing from feed chunks, a source request, HMI calls, a burst and waits.
    QTest::newRow("a drive with location") << QFINDTESTDATA("data/recorded_drive.json");
    QTest::newRow("a session") << scenarios + "sim_session.json";
    QTest::newRow("failed unmounts and the option file") << scenarios + "session_restart.json";
    QTest::newRow("known devices") << scenarios + "session_known_devices.json";
}

// The full circle: the scenario is played and recorded, and the check replays the recording. It
// must report no difference at all, with exit code 0 and just the one word as output.
void TstRecording::checkSays()
{
    QFETCH(QString, scenario);
    const QString recording = record(scenario);
    QVERIFY(!recording.isEmpty());
    const Ran check = runSim({"check", recording, "--feed-port", "0"});
    QVERIFY2(check.code == 0, qPrintable(check.out + check.err.right(2000)));
    QCOMPARE(check.out, QByteArray("same\n"));
}

// The recording is changed and the replay is not, so the report must show the changed call as
// recorded and the true one as replayed.
void TstRecording::checkFindsTheAlteredCall()
{
    const QString original = record(QFINDTESTDATA("data/recorded_drive.json"));
    QVERIFY(!original.isEmpty());
    QFile in(original);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArrayList lines = in.readAll().split('\n');

    // The seventh call of the middleware thread gets another first argument.
    int altered = -1, seen = 0;
    // The counter goes up only for a middleware call, because && stops at the first condition that
    // fails. With the seventh call chosen, the thread has at least six events before it, enough to
    // fill the five lines of context.
    for (int i = 0; i < lines.size() && altered < 0; ++i) {
        const QJsonObject o = jsonObject(lines[i]);
        if (o.value("thread") == "middleware" && o.value("kind") == "call" && ++seen == 7)
            altered = i;
    }
    QVERIFY(altered >= 0);
    // Kept as it was, since this is what the replay will do again.
    const QJsonObject before = jsonObject(lines[altered]);
    QJsonObject changed = before;
    changed.insert("args", QJsonArray{"altered"});
    lines[altered] = QJsonDocument(changed).toJson(QJsonDocument::Compact);
    const Ran check = checkLines(m_dir.filePath("altered.rec.jsonl"), lines);
    QVERIFY2(check.code == 1, qPrintable(check.out + check.err.right(2000)));
    const QStringList report = QString::fromUtf8(check.out).trimmed().split('\n');
    // Puts an event in the form the report prints, without its time, thread and answer. The object
    // is a copy, so the caller's keeps its keys.
    auto shown = [](QJsonObject o) {
        for (const char* key : {"t", "thread", "result"})
            o.remove(key);
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    };
    QVERIFY2(report.value(0).startsWith("divergent: thread \"middleware\""), qPrintable(report.join('\n')));
    // One heading, one line that opens the context, five lines of context and the recorded and
    // replayed lines: 9 in all, so the last two have the indexes 7 and 8.
    QCOMPARE(report.size(), 1 + 1 + 5 + 2);
    // The index counts from 0 and the report from 1, hence the + 1.
    QCOMPARE(report.value(7), QStringLiteral("  recorded: line %1: %2").arg(altered + 1).arg(shown(changed)));
    QCOMPARE(report.value(8), QStringLiteral("  replayed: %1").arg(shown(before)));
    for (int i = 2; i < 7; ++i)
        QVERIFY2(report.value(i).startsWith("    line "), qPrintable(report.value(i)));
}

// %1 is filled with the time of the tick that is replaced, so the new line fits in at the same
// place.
void TstRecording::checkFindsTheAlteredTick_data()
{
    QTest::addColumn<QByteArray>("replacement"); // of the touch repeat's first tick; empty: dropped
    QTest::newRow("a tick dropped") << QByteArray();
    QTest::newRow("a tick of another timer")
        << QByteArray(R"({"t":%1,"thread":"qt","kind":"in","step":{"tick":"refreshTime_naviInfoToAA"}})");
}

// The replay's timers tick only where the recording's did: a tick left out,
// or one of another timer, is a divergence on the Qt thread.
void TstRecording::checkFindsTheAlteredTick()
{
    QFETCH(QByteArray, replacement);
    // Recorded by the plug-in's recorder, as in the car: with the timers' ticks.
    const QString original = m_dir.filePath(QStringLiteral("drive.plugin.jsonl"));
    // Made by the first row and used again by the second, which is why the altered lines go to a
    // file of their own.
    if (!QFile::exists(original)) {
        QProcess p;
        // Starts from a copy of this process's environment, because setProcessEnvironment replaces
        // the whole of it and the program would otherwise lose every other variable.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CARPLAY_RECORD"), original);
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("CARPLAY_SIM"), {"run", QFINDTESTDATA("data/recorded_drive.json"), "--feed-port", "0"});
        QVERIFY(p.waitForFinished(180000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().right(2000).constData());
    }
    QFile in(original);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArrayList lines = in.readAll().split('\n');
    int tick = -1;
    // Lines without a step, or with a step that is no tick, give an undefined value along this
    // chain and do not match. The search ends at the first tick of this timer.
    for (int i = 0; i < lines.size() && tick < 0; ++i)
        if (jsonObject(lines[i]).value("step").toObject().value("tick") == "cp_ctrl_send_x_y_Timer")
            tick = i;
    QVERIFY(tick >= 0);
    // Without its line the replay is never told to tick there, so what that tick did is missing
    // from the replay; with the other timer's name, something else happens in its place.
    if (replacement.isEmpty())
        lines.removeAt(tick);
    else
        lines[tick] = QString::fromUtf8(replacement).arg(jsonObject(lines[tick]).value("t").toDouble()).toUtf8();
    // The row's name goes into the file name with its spaces turned into dashes, for example
    // tick-a-tick-dropped.rec.jsonl, so the rows do not overwrite each other.
    const Ran check =
        checkLines(m_dir.filePath(QStringLiteral("tick-%1.rec.jsonl").arg(QTest::currentDataTag()).replace(' ', '-')), lines);
    QVERIFY2(check.code == 1, qPrintable(check.out + check.err.right(2000)));
    QVERIFY2(check.out.startsWith("divergent: thread \"qt\""), check.out.constData());
}

void TstRecording::checkSaysSameUpToTheEnd_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("cut"); // how the recording ends
    const QString drive = QFINDTESTDATA("data/recorded_drive.json");
    QTest::newRow("a line cut in the middle") << drive << "mid-line";
    QTest::newRow("no end line") << drive << "no end";
    QTest::newRow("drops from a line") << drive << "dropped";
}

// A recording shortened as the car shortens them checks the same as far as
// it goes, exit 3, and a divergence before its end is still found (exit 1).
void TstRecording::checkSaysSameUpToTheEnd()
{
    QFETCH(QString, scenario);
    QFETCH(QString, cut);
    const QString original = record(scenario);
    QVERIFY(!original.isEmpty());
    QFile in(original);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArrayList lines = in.readAll().split('\n');
    // The split leaves an empty item after the final line end; it would otherwise count as a line
    // and move the cut.
    lines.removeLast(); // after the last line end
    // Enough lines that the ten after the cut, which the "dropped" case reaches into, are there.
    QVERIFY(lines.size() > 40);
    // Two thirds in: the session's later part and its end are lost.
    const int keep = lines.size() * 2 / 3;
    // Ends with a line end, so these lines are complete in every case and just what is added below
    // decides how the recording stops.
    QByteArray text = lines.mid(0, keep).join('\n') + '\n';
    QString why;
    if (cut == "mid-line") {
        // The index keep is the line numbered keep + 1; its first half goes in without a line end.
        text += lines.at(keep).left(lines.at(keep).size() / 2);
        why = QStringLiteral("recording ends at line %1 without an end line: the host stopped (line %2 is cut)").arg(keep).arg(keep + 1);
    } else if (cut == "no end") {
        why = QStringLiteral("recording ends at line %1 without an end line: the host stopped").arg(keep);
    } else {
        // As a full queue leaves it: lines after the first drop, then the count.
        text += lines.mid(keep + 5, 5).join('\n') + '\n';
        // The five lines added just before are present but come after the first drop, so the
        // reading must still stop at line keep.
        text += QStringLiteral(R"({"t":1,"thread":"qt","kind":"end","dropped":9,"from":%1,"cause":"queue"})").arg(keep + 1).toUtf8() + '\n';
        why = QStringLiteral("recording ends at line %1: 9 events dropped from line %2 (the writer fell behind)").arg(keep).arg(keep + 1);
    }
    const QString path = m_dir.filePath(QStringLiteral("cut-%1.jsonl").arg(QTest::currentDataTag()).replace(' ', '-'));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();

    // Exit code 3 is kept apart from 0, so a recording that was checked in part does not pass for
    // one checked whole.
    const Ran check = runSim({"check", path, "--feed-port", "0"});
    QVERIFY2(check.code == 3, qPrintable(check.out + check.err.right(2000)));
    QCOMPARE(QString::fromUtf8(check.out), QStringLiteral("same up to the end of the recording (%1)\n").arg(why));
    // The import succeeds with what is left and says on its error output what was lost, so the
    // scenario on the standard output stays clean JSON.
    const Ran import = runSim({"import", path});
    QCOMPARE(import.code, 0);
    QCOMPARE(QString::fromUtf8(import.err), QStringLiteral("%1: %2\n").arg(path, why));

    // The same cut with a call before it altered is a divergence.
    int altered = -1;
    // Looks from the middle of the kept part up to the cut, so the altered call is one that the
    // check does reach.
    for (int i = keep / 2; i < keep && altered < 0; ++i)
        if (jsonObject(text.split('\n').at(i)).value("kind") == "call")
            altered = i;
    QVERIFY(altered >= 0);
    QByteArrayList changed = text.split('\n');
    QJsonObject call = jsonObject(changed.at(altered));
    call.insert("api", "altered");
    changed[altered] = QJsonDocument(call).toJson(QJsonDocument::Compact);
    // The same path again, so what the earlier check read is replaced. The join restores the
    // text's tail as it was, including a half line without a line end.
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(changed.join('\n'));
    out.close();
    const Ran diverged = runSim({"check", path, "--feed-port", "0"});
    // A difference found before the end counts for more than the shortening: the code is 1 and not
    // 3.
    QVERIFY2(diverged.code == 1, qPrintable(diverged.out + diverged.err.right(2000)));
    QVERIFY2(diverged.out.startsWith("divergent: "), diverged.out.constData());
}

// A few of the refusals again, this time to see what the program does with them; the wording is
// left to refused().
void TstRecording::checkRefuses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    const QByteArray event = R"({"t":1,"thread":"middleware","kind":"in","step":{"attach":"d1"}})";
    QTest::newRow("a line not JSON before a cut one") << (kRun + '\n' + kLoad + '\n' + "{\"t\":2,\"thr\n" + event.left(9)) << 3;
    QTest::newRow("an unknown kind") << recordingText({event, R"({"t":2,"thread":"qt","kind":"mystery"})"}) << 4;
    QTest::newRow("not JSON") << recordingText({event, "t=2 qt call"}) << 4;
}

// Both commands must refuse in the same way: exit code 2, nothing on the standard output and one
// line of error that names the file and the line. The trace file shows that the check stopped
// before it played anything, since a replay would have written it.
void TstRecording::checkRefuses()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    const QString path = m_dir.filePath(QStringLiteral("bad-%1.jsonl").arg(QTest::currentDataTag()).replace(' ', '-'));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    const QString trace = path + ".trace";
    for (const QStringList& args : {QStringList{"check", path, "--feed-port", "0", "--trace", trace},
                                    QStringList{"import", path}}) {
        const Ran ran = runSim(args);
        QCOMPARE(ran.code, 2);
        QVERIFY2(ran.out.isEmpty(), ran.out.constData());
        QVERIFY2(ran.err.startsWith(QStringLiteral("%1: line %2: ").arg(path).arg(line).toUtf8()), ran.err.constData());
        // One line end, so one message: no usage text and no second complaint after it.
        QCOMPARE(ran.err.count('\n'), 1);
        QVERIFY2(!QFile::exists(trace), "the check ran something");
    }
}

// The import must give the same bytes with -o as on the standard output, and carplay-sim must be
// able to run the file.
void TstRecording::importWritesARunnableScenario()
{
    const QString recording = record(QFINDTESTDATA("data/recorded_drive.json"));
    QVERIFY(!recording.isEmpty());
    const QString scenario = m_dir.filePath("imported.json");
    const Ran written = runSim({"import", recording, "-o", scenario});
    QVERIFY2(written.code == 0 && written.out.isEmpty(), written.err.constData());
    const Ran printed = runSim({"import", recording});
    QCOMPARE(printed.code, 0);
    QFile file(scenario);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), printed.out);
    struct stat info;
    QVERIFY(::stat(QFile::encodeName(scenario).constData(), &info) == 0);
    // The mask leaves the permission bits and takes away the file type. The owner alone may read
    // or write the file, whatever the umask of the test is.
    QCOMPARE(info.st_mode & 0777, mode_t(0600)); // like the recording it came from
    const Ran run = runSim({"run", scenario, "--feed-port", "0", "--format", "jsonl"});
    QVERIFY2(run.code == 0, run.err.right(2000).constData());
}

namespace {
// An NMEA sentence with its checksum and line end.
QByteArray sentence(const QByteArray& body)
{
    // The checksum is the exclusive or of the characters between '$' and '*', as two hex digits:
    // "AB" gives 0x41 ^ 0x42 = 0x03, so "$AB*03". The cast to uchar keeps a byte above 127 from
    // being printed as a negative number, and the padding keeps the leading zero.
    char sum = 0;
    for (const char c : body)
        sum ^= c;
    return '$' + body + '*' + QByteArray::number(uchar(sum), 16).toUpper().rightJustified(2, '0') + "\r\n";
}
} // namespace

// Ten hours of location, a receive a second as the positioning service
// sends them, generated here: the import's scenario is many MB, and run
// plays it whole (its waits taken out, so the test does not take ten hours).
void TstRecording::aTenHourSessionImportsAndRuns()
{
    const int seconds = 10 * 3600;
    QByteArray text = kRun + '\n' + kLoad + '\n';
    // An estimate of the bytes per line, which spares the repeated growing of a text of several
    // MB; a wrong guess costs time and nothing else.
    text.reserve(seconds * 190);
    for (int i = 0; i < seconds; ++i) {
        // The last second is 35999, which is 09:59:59, so the clock does not pass midnight.
        const QTime at = QTime(0, 0).addSecs(i);
        const QByteArray hms = at.toString("HHmmss").toLatin1() + ".00";
        // The position moves by 0.0001 each second and starts again after 6000 seconds, so it
        // stays between 4404.00000 and 4404.59990, with the same number of digits throughout.
        const QByteArray lat = QByteArray::number(4404.0 + (i % 6000) * 0.0001, 'f', 5);
        const QByteArray gps = sentence("GNRMC," + hms + ",A," + lat + ",N,12118.85628,W,0.029,,010127,,,A")
                             + sentence("GNGGA," + hms + "," + lat + ",N,12118.85628,W,1,12,1.0,1144.8,M,,M,,");
        // Each receive is in the middle of its second, at 500, 1500 and so on, far enough apart
        // that every one gets a wait of its own.
        QJsonObject line{{"t", 1000.0 * i + 500}, {"thread", "feed"}, {"kind", "in"}, {"step", QJsonObject{{"gps", QString::fromLatin1(gps)}}}};
        text += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }
    text += QStringLiteral(R"({"t":%1,"thread":"qt","kind":"end","dropped":0})").arg(1000.0 * seconds).toUtf8() + '\n';
    const QString recording = m_dir.filePath("ten-hours.rec.jsonl"), scenario = m_dir.filePath("ten-hours.json");
    QFile out(recording);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();

    const Ran imported = runSim({"import", recording, "-o", scenario});
    QVERIFY2(imported.code == 0, imported.err.constData());
    QFile file(scenario);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // The shift binds more tightly than the comparison, so this asks for more than 4 * 1048576 =
    // 4194304 bytes.
    QVERIFY2(written.size() > 4 << 20, qPrintable(QString::number(written.size())));
    QJsonObject doc = jsonObject(written);
    QJsonArray fast;
    qint64 waited = 0;
    int gps = 0;
    for (const QJsonValue step : doc.value("steps").toArray()) {
        // A step without wait_ms gives 0 here, so the sum needs no test of its own.
        waited += qint64(step.toObject().value("wait_ms").toDouble());
        gps += step.toObject().contains("gps");
        if (!step.toObject().contains("wait_ms"))
            fast.append(step);
    }
    QCOMPARE(gps, seconds);
    // The first wait is 500, then 35999 waits of 1000 follow, and the end line adds the last 500:
    // 36000000 ms, the ten hours to the millisecond.
    QCOMPARE(waited, qint64(1000) * seconds);
    // Replaces the steps and leaves the platform, the files and the rest of the imported scenario
    // as they were.
    doc.insert("steps", fast);
    const QString quick = m_dir.filePath("ten-hours-no-waits.json");
    QFile q(quick);
    QVERIFY(q.open(QIODevice::WriteOnly));
    q.write(QJsonDocument(doc).toJson(QJsonDocument::Compact));
    q.close();
    const Ran run = runSim({"run", quick, "--feed-port", "0", "--format", "jsonl"});
    QVERIFY2(run.code == 0, run.err.right(2000).constData());
}

// Runs the tests with a core application and no window system, so they need no display.
QTEST_GUILESS_MAIN(TstRecording)
#include "tst_recording.moc"
