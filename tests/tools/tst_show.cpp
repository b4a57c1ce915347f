// carplay-sim show: the session page in a real browser (Debian's chromium,
// headless, from a file, the network off), its DOM and a screenshot read
// back for its structure; the trace-event file against the format; the
// page's size for long sessions; check --show's divergence mark.
#include "recording.h"
#include "show.h"
#include "sim_process.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <set>
#include <unistd.h>

namespace {

using L = cpsim::show::PageLayout;

// The text as a DOM dump writes it: angle brackets and ampersands stay escaped, but quotes in
// element text come out plain. So x<y "z" is searched for with only its bracket escaped.
QByteArray htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1String("&quot;"), QLatin1String("\"")).toUtf8();
}

// Chromium headless on a local file, nothing fetched or reported.
SimRun chromium(const QStringList& what, const QString& page, const QString& profile)
{
    // The dead proxy and the resolver rule make outside fetches fail. Scale factor 1 keeps one
    // page pixel to one image pixel, which the layout's rectangles rely on when the screenshot is
    // read, and hidden scrollbars take no width from it.
    QStringList args{"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                     "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND", "--hide-scrollbars",
                     "--force-device-scale-factor=1"};
    if (::geteuid() == 0)
        args << "--no-sandbox"; // chromium refuses to run as root with its sandbox
    args << what << QUrl::fromLocalFile(page).toString();
    return runProgram(QStandardPaths::findExecutable("chromium"), args);
}

// Ten steps of tolerance in each channel: a red of 192 matches 182 to 202. Pixels blended further
// into the background at an edge do not count.
bool near(QRgb a, const QColor& b)
{
    return std::abs(qRed(a) - b.red()) <= 10 && std::abs(qGreen(a) - b.green()) <= 10 && std::abs(qBlue(a) - b.blue()) <= 10;
}

// Counts the pixels the predicate accepts. QRect's bottom and right are inclusive, hence the <=.
// The area is clipped to the image at the bottom and right only, so it must not start at a
// negative coordinate.
int pixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& which)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
            n += which(image.pixel(x, y));
    return n;
}

int colourPixels(const QImage& image, const QRect& area, const char* colour)
{
    const QColor c{QLatin1String(colour)};
    return pixels(image, area, [&](QRgb p) { return near(p, c); });
}

// A synthetic drive of `hours`: the feed and the three sentences to the phone
// every second, a touch and its signals every 20 s, an error line every 10 minutes.
QByteArray syntheticRecording(int hours)
{
    QByteArray text = R"({"t":0,"thread":"qt","kind":"run","utc":1767225600000,"record":1})" "\n"
                      R"({"t":1,"thread":"qt","kind":"load","files":{},"bt_option_xml":null})" "\n";
    // Fixed notation with one decimal keeps the tenths that order calls within a second, and keeps
    // long times out of exponent form: 12 hours end at 43200000.0. Callers pass the rest of the
    // object without its closing brace.
    auto line = [&](double t, const char* thread, const QByteArray& rest) {
        text += "{\"t\":" + QByteArray::number(t, 'f', 1) + ",\"thread\":\"" + thread + "\"," + rest + "}\n";
    };
    line(5, "middleware", R"("kind":"in","step":{"attach":"d1","type":"iap2","iapType":2,"serial":"S1","event":0})");
    line(6, "qt", R"("kind":"qml","signal":"carplay_connect","args":[])");
    // Starts at 1 and stops short of the last second, so one hour has 3599 seconds and error lines
    // at 600 to 3000, five in all. longSessionPage counts on hours * 6 - 1 of them. Within a
    // second the lines are written in order of time.
    for (int s = 1; s < hours * 3600; ++s) {
        const double t = s * 1000.0;
        // Degrees and minutes, moved a little every second so that the track has a new point each
        // time. Over 12 hours the latitude's minutes grow from 4 to about 25.6 and the longitude's
        // from 18 to about 31, short of the 60 where the notation would break.
        const QByteArray lat = QByteArray::number(4404.0 + s * 0.0005, 'f', 6), lon = QByteArray::number(12118.0 + s * 0.0003, 'f', 6);
        line(t + 400, "feed", R"("kind":"in","step":{"gps":"$GNRMC,000941.00,A,)" + lat + ",N," + lon
                                  + R"(,W,0.029,,100117,,,A*7D\r\n$GNGGA,000941.00,4404.13387,N,12118.85628,W,1,12,1.01,1144.8,M,-21.4,M,,*4D\r\n"})");
        line(t + 500, "writer", R"("kind":"call","api":"ov_dev_write_location_data","args":["d1","$GPGGA,000941.50,)" + lat
                                    + ",N," + lon + R"(,W,1,12,1.0,1144.8,M,,M,,*5A"],"result":0)");
        // The fix is void for the first 20 seconds of every 300, so seconds 300 to 319 carry V and
        // 320 to 599 carry A. The page thus gets many changes between valid and void.
        line(t + 500.1, "writer", R"("kind":"call","api":"ov_dev_write_location_data","args":["d1","$GPRMC,000941.50,)"
                                      + QByteArray(s % 300 < 20 ? "V" : "A") + "," + lat + ",N," + lon
                                      + R"(,W,0.029,,010127,,,A*6C"],"result":0)");
        line(t + 500.2, "writer", R"("kind":"call","api":"ov_dev_write_location_data","args":["d1","$PASCD,12155.500,C,P,0,10,0.00,0.000*63"],"result":0)");
        // The press at 700 ms, its call 0.1 ms later and a timer signal at 730 ms: events far
        // closer together than the axis can separate over hours.
        if (s % 20 == 0) {
            line(t + 700, "qt", R"("kind":"in","step":{"hmi":"cpMouseAreaEvent","args":[412,230,1]})");
            line(t + 700.1, "qt", R"("kind":"call","api":"ov_dev_carplay_send_signal_touch","args":["d2",1,412,230],"result":0)");
            line(t + 730, "qt", R"("kind":"qml","signal":"cpCtrl_send_Timer","args":[])");
        }
        if (s % 600 == 0)
            line(t + 800, "qt", R"("kind":"error","text":"@KVR**CCarplayLib::cp_lib_cpMouseAreaEvent**)" + QByteArray::number(s / 600) + "\"");
    }
    line(hours * 3600000.0, "record", R"("kind":"end","dropped":0)");
    return text;
}

} // namespace

// initTestCase prepares one session for the rest: the recording as made, its trace, and an altered
// copy with the page and the divergence check made of it. The browser test reads the altered copy,
// while the format, cut and trace tests read the untouched files. longSessionPage builds its own
// input in memory.
class TstShow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pageInBrowser();
    void traceEventFormat_data();
    void traceEventFormat();
    void cutAndDroppedMarked();
    void traceShown();
    void longSessionPage();
    void refused_data();
    void refused();

private:
    // Records the fixture session, alters it and checks it with --show.
    void alteredAndChecked();
    QTemporaryDir m_dir;
    QString m_recording; // the fixture session, recorded by the plug-in
    QString m_trace;     // the same session's trace
    QString m_altered;   // the same with one call altered and seven lines dropped
    QString m_page;      // check --show of the altered one
    // What the check printed about the altered recording, trimmed. initTestCase uses it to decide
    // whether to record again, and pageInBrowser looks for part of it in the page.
    QString m_divergence;
};

void TstShow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // These paths must be set before the loop, as alteredAndChecked reads them. Each attempt
    // writes over the files of the one before.
    m_recording = m_dir.filePath("session.jsonl");
    m_altered = m_dir.filePath("altered.jsonl");
    m_page = m_dir.filePath("page.html");
    // A feed chunk within a few ms of the location writer's send can fall on
    // its other side at the desk and diverge first: recorded again then.
    for (int attempt = 0; attempt < 3 && !m_divergence.contains("999"); ++attempt)
        alteredAndChecked();
    // 999 is the x coordinate put into the altered touch. Its absence after three attempts means
    // the check still stopped at another difference first.
    QVERIFY2(m_divergence.contains("999"), qPrintable(m_divergence));
}

void TstShow::alteredAndChecked()
{
    m_trace = m_dir.filePath("session.trace.jsonl");
    const QString problem = recordScenario(QFINDTESTDATA("data/show_session.json"), m_recording, {"--trace", m_trace});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QFile in(m_recording);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    // The second touch's press, moved: what the check finds first.
    const QByteArray touch = R"("api":"ov_dev_carplay_send_signal_touch","args":["d2",1,412,230])";
    // The replacement below changes every match, so a fixture with two such presses would get two
    // alterations, and one with none would pass through unchanged. Keep this press unique when
    // editing the fixture.
    QVERIFY2(text.count(touch) == 1, "the fixture's touch is not in the recording once");
    text.replace(touch, R"("api":"ov_dev_carplay_send_signal_touch","args":["d2",1,999,230])");
    // Makes sure the recording ended in full and lost nothing. Otherwise the replacement would
    // silently do nothing and the page would have no dropped mark to test.
    QVERIFY(text.contains("\"kind\":\"end\",\"dropped\":0"));
    text.replace("\"kind\":\"end\",\"dropped\":0", "\"kind\":\"end\",\"dropped\":7");
    QFile out(m_altered);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(text) == text.size());
    // Flushes the copy to disk before another process reads it.
    out.close();
    const SimRun check = runSim({"check", m_altered, "--feed-port", "0", "--show", m_page});
    // Exit code 1 means a divergence was found. A replay that agrees exits with 0 and a refused
    // command with 2, so neither passes for the expected result.
    QVERIFY2(check.code == 1, check.out + check.err);
    m_divergence = QString::fromUtf8(check.out).trimmed();
}

void TstShow::pageInBrowser()
{
    // A missing browser fails the test instead of skipping it, so the gap cannot go unnoticed.
    if (QStandardPaths::findExecutable("chromium").isEmpty())
        QFAIL("chromium is not installed (scripts/deps.sh installs it): the page is tested in it");
    QTemporaryDir profile;
    QVERIFY(profile.isValid());

    // The DOM run and the screenshot run each get their own profile directory, so neither finds
    // the other's state or lock.
    const SimRun dom = chromium({"--dump-dom"}, m_page, profile.filePath("dom"));
    QVERIFY2(dom.code == 0 && dom.out.contains("</html>"), dom.err.right(2000).constData());
    for (int lane = 0; lane < cpsim::view::LaneCount; ++lane) {
        QVERIFY2(dom.out.contains(QStringLiteral("id=\"lane-%1\"").arg(lane).toUtf8()), cpsim::view::laneName(lane));
        // The bracket on each side makes the label match as an element's whole text, not as a part
        // of a longer one.
        QVERIFY2(dom.out.contains(">" + htmlEscaped(QLatin1String(cpsim::view::laneName(lane))) + "<"), cpsim::view::laneName(lane));
    }
    QString error;
    // The expected error texts come from the altered recording itself, so the fixture can gain
    // error lines without a change here.
    const std::optional<Recording> recording = loadRecording(m_altered, error);
    QVERIFY2(recording, qPrintable(error));
    const int lane = dom.out.indexOf(QStringLiteral("id=\"lane-%1\"").arg(cpsim::view::Errors).toUtf8());
    // Cuts the error lane out of the dump, from its id to the next closing g tag. A group nested
    // inside the lane would end the slice early and hide the marks after it.
    const QByteArray errorLane = dom.out.mid(lane, dom.out.indexOf("</g>", lane) - lane);
    int errors = 0;
    for (const RecordedLine& line : recording->lines) {
        if (line.kind != QLatin1String("error"))
            continue;
        ++errors;
        const QByteArray text = htmlEscaped(line.object.value("text").toString());
        QVERIFY2(dom.out.contains("<code>" + text + "</code>"), text.constData()); // the list
        QVERIFY2(errorLane.contains(text), text.constData()); // a mark's hover
    }
    // Without this the loop above would pass on a recording that has no error lines.
    QVERIFY2(errors >= 2, "the fixture has error lines");
    QVERIFY(dom.out.contains("id=\"divergence\""));
    // Takes the last line but one of the check's output: of three lines a, b and c it is b. The
    // earlier trim matters, since a trailing line break would shift the count by one.
    QVERIFY2(dom.out.contains(htmlEscaped(m_divergence.section('\n', -2, -2).trimmed())), qPrintable(m_divergence));
    QVERIFY(dom.out.contains("id=\"dropped\""));
    QVERIFY(dom.out.contains("7 lines dropped"));

    const QString png = m_dir.filePath("page.png");
    const QRect track = L::track();
    // A screenshot holds only the window, so the window is made wide enough for labels and plot,
    // and high enough to reach below the track, the lowest area read here.
    const SimRun shot = chromium({"--screenshot=" + png, QStringLiteral("--window-size=%1,%2").arg(L::kLabels + L::kPlot + 20).arg(track.bottom() + 40)},
                                 m_page, profile.filePath("shot"));
    QImage image(png);
    QVERIFY2(shot.code == 0 && !image.isNull(), shot.err.right(2000).constData());
    image = image.convertToFormat(QImage::Format_RGB32);
    // Every lane holds marks: dark ticks, red ones in the error lane.
    for (int lane = 0; lane < cpsim::view::LaneCount; ++lane) {
        // Outside the error lane a mark is a pixel with all three channels below 110. The
        // divergence line crosses the lanes too, but its red of 192 keeps it from counting as a
        // mark.
        const int marks = lane == cpsim::view::Errors
            ? colourPixels(image, L::lane(lane), cpsim::show::kErrorColour)
            : pixels(image, L::lane(lane), [](QRgb p) { return qRed(p) < 110 && qGreen(p) < 110 && qBlue(p) < 110; });
        QVERIFY2(marks > 0, cpsim::view::laneName(lane));
    }
    // The bands are coloured: the phone held the screen, the head unit borrowed
    // it and had it back at the end; CarPlay connected; fixes valid and void.
    QVERIFY(colourPixels(image, L::band(0), cpsim::show::ownerColour(cpsim::view::Owner::Phone)) > 100);
    QVERIFY(colourPixels(image, L::band(0), cpsim::show::ownerColour(cpsim::view::Owner::Borrowed)) > 100);
    // A lower bound than for the other owners, as the head unit's own stretch on this band may be
    // short.
    QVERIFY(colourPixels(image, L::band(0), cpsim::show::ownerColour(cpsim::view::Owner::HeadUnit)) > 20);
    QVERIFY(colourPixels(image, L::band(1), cpsim::show::ownerColour(cpsim::view::Owner::Phone)) > 100);
    QVERIFY(colourPixels(image, L::band(2), cpsim::show::connectionColour(cpsim::view::CarPlay)) > 100);
    QVERIFY(colourPixels(image, L::band(3), cpsim::show::kFixValidColour) > 100);
    QVERIFY(colourPixels(image, L::band(3), cpsim::show::kFixVoidColour) > 100);
    // The track is drawn, its void stretch in dashes; the divergence crosses the lanes.
    QVERIFY(colourPixels(image, track, cpsim::show::kTrackColour) > 200);
    // The same colour also fills part of a band, so the count is confined to the track's
    // rectangle.
    QVERIFY(colourPixels(image, track, cpsim::show::kFixVoidColour) > 20);
    // The union of the first and last lanes spans everything between them. The bound of 50 asks
    // for a line, not a few stray pixels.
    QVERIFY(colourPixels(image, L::lane(0).united(L::lane(cpsim::view::LaneCount - 1)), "#c00000") > 50);

    // The README's picture: CARPLAY_REGEN=1 puts this screenshot there.
    if (qEnvironmentVariableIsSet("CARPLAY_REGEN")) {
        const QString docs = QStringLiteral(CARPLAY_DOCS_DIR "/show.png");
        // QFile::copy does not overwrite, so the old picture has to go first. The result is
        // ignored because there may be none yet.
        QFile::remove(docs);
        QVERIFY(QFile::copy(png, docs));
    }
}

void TstShow::traceEventFormat_data()
{
    QTest::addColumn<QStringList>("show");
    QTest::addColumn<bool>("fromFile"); // its times can be held against the file's
    QTest::addColumn<bool>("inbound");  // it holds the inbound events, the slices
    // RECORDING and TRACE are placeholders that the test swaps for the session's paths. The trace
    // row expects no slices, because a trace leaves out inbound events.
    QTest::newRow("a recording") << QStringList{"show", "RECORDING", "--format", "trace-event"} << true << true;
    QTest::newRow("a trace") << QStringList{"show", "TRACE", "--format", "trace-event"} << true << false;
    QTest::newRow("a scenario played on the spot")
        << QStringList{"show", QFINDTESTDATA("data/show_session.json"), "--format", "trace-event", "--feed-port", "0"}
        << false << true;
}

void TstShow::traceEventFormat()
{
    QFETCH(QStringList, show);
    QFETCH(bool, fromFile);
    QFETCH(bool, inbound);
    // The replacement is case-sensitive, so TRACE does not touch the trace-event argument.
    show.replaceInStrings("RECORDING", m_recording).replaceInStrings("TRACE", m_trace);
    const SimRun ran = runSim(show);
    QVERIFY2(ran.code == 0, ran.err.constData());
    QJsonParseError parse;
    const QJsonObject doc = QJsonDocument::fromJson(ran.out, &parse).object();
    QVERIFY2(parse.error == QJsonParseError::NoError, qPrintable(parse.errorString()));
    const QJsonArray events = doc.value("traceEvents").toArray();
    QVERIFY(!events.isEmpty());
    QCOMPARE(doc.value("displayTimeUnit").toString(), QString("ms"));

    // A track's first lookup yields 0, and timestamps are checked to be at least 0, so the first
    // event on a track passes the order checks without a special case.
    std::map<int, double> lastTs, sliceEnd; // per thread track
    std::map<QString, double> lastCounter;  // per counter track
    std::set<QString> threadNames, counters, phs;
    double latest = 0;
    for (const QJsonValue v : events) {
        const QJsonObject e = v.toObject();
        const QString ph = e.value("ph").toString(), name = e.value("name").toString();
        // The event itself, cut to 300 bytes, serves as the message of the checks below, so that a
        // failure shows which one broke the format.
        const QByteArray shown = QJsonDocument(e).toJson(QJsonDocument::Compact).left(300);
        QVERIFY2(e.value("name").isString() && e.value("pid").isDouble() && e.value("tid").isDouble(), shown.constData());
        // The format's phases in use: M for metadata, X for a slice with a duration, i for an
        // instant and C for a counter.
        QVERIFY2(QStringList({"M", "X", "i", "C"}).contains(ph), shown.constData());
        phs.insert(ph);
        if (ph == "M") {
            QVERIFY2(e.value("args").toObject().value("name").isString(), shown.constData());
            if (name == "thread_name")
                threadNames.insert(e.value("args").toObject().value("name").toString());
            // Metadata has no place in time, so it skips the timestamp and order checks.
            continue;
        }
        const QJsonValue ts = e.value("ts");
        // Whole microseconds: a line at 500.1 ms becomes 500100. A fraction would mean that
        // milliseconds were written without conversion.
        QVERIFY2(ts.isDouble() && ts.toDouble() >= 0 && ts.toDouble() == std::floor(ts.toDouble()), shown.constData());
        latest = std::max(latest, ts.toDouble());
        const int tid = e.value("tid").toInt();
        if (ph == "C") {
            QVERIFY2(!e.value("args").toObject().isEmpty(), shown.constData());
            for (const QJsonValue a : e.value("args").toObject())
                QVERIFY2(a.isDouble(), shown.constData());
            // Order is required within a track, not across the whole file. Counters are told apart
            // by name and the other events by thread, so each kind keeps its own last time.
            QVERIFY2(ts.toDouble() >= lastCounter[name], shown.constData());
            lastCounter[name] = ts.toDouble();
            counters.insert(name);
            continue;
        }
        // An instant needs a scope: thread, process or global.
        if (ph == "i")
            QVERIFY2(QStringList({"t", "p", "g"}).contains(e.value("s").toString()), shown.constData());
        // These marks belong to no thread, so they are left out of the track order, though their
        // time has already counted towards the latest.
        if (tid == 0)
            continue; // the global marks
        QVERIFY2(ts.toDouble() >= lastTs[tid], shown.constData());
        lastTs[tid] = ts.toDouble();
        if (ph == "X") {
            QVERIFY2(e.value("dur").isDouble() && e.value("dur").toDouble() >= 0, shown.constData());
            // A slice at 1000 lasting 500 ends at 1500: the next may start at 1500 but not at
            // 1499.
            QVERIFY2(ts.toDouble() >= sliceEnd[tid], shown.constData()); // slices on a track do not overlap
            sliceEnd[tid] = ts.toDouble() + e.value("dur").toDouble();
        }
    }
    QVERIFY(phs.count("i") && phs.count("C"));
    // The set holds each phase once, so its count is 0 or 1, and this asks for slices exactly when
    // the input has inbound events.
    QCOMPARE(phs.count("X") == 1, inbound);
    for (const char* c : {"screen owner", "main-audio owner", "connection", "fix"})
        QVERIFY2(counters.count(c), c);
    for (const char* thread : {"qt", "middleware", "source", "writer"})
        QVERIFY2(threadNames.count(thread), thread);
    if (fromFile) {
        // Microseconds: the last event at the file's last time, times 1000.
        QString error;
        // After the swap, argument 1 is the path of the file that was shown, so the comparison
        // uses the very input of the run.
        const std::optional<Recording> recording = loadRecording(show.at(1), error, Reading::Viewing);
        QVERIFY2(recording, qPrintable(error));
        double end = 0;
        for (const RecordedLine& line : recording->lines)
            end = std::max(end, line.t);
        // Rounding matters because a time such as 500.1 has no exact binary form, and its product
        // with 1000 can miss the whole number by a hair.
        QCOMPARE(latest, double(std::llround(end * 1000)));
    } else {
        // A scenario played on the spot leaves no file to compare with, so only the scale is
        // checked: 5e6 µs are 5 s.
        QVERIFY2(latest > 5e6, "the session lasts over 5 s, in µs"); // ms would be a few thousand
    }
}

void TstShow::cutAndDroppedMarked()
{
    // A recording cut by a crash: no end line, the last line half written.
    QFile in(m_recording);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    // Finds the end line's kind, goes back to the line break before that line's opening brace and
    // keeps the break. What remains stops after the last whole line, ready for the half-written
    // one. This relies on t being the first key of a line.
    text.truncate(text.lastIndexOf("\n{\"t\"", text.lastIndexOf("\"kind\":\"end\"")) + 1);
    text += R"({"t":9999,"thread":"qt","kind":"ca)";
    const QString cut = m_dir.filePath("cut.jsonl"), page = m_dir.filePath("cut.html");
    QFile out(cut);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(text) == text.size());
    out.close();
    const SimRun ran = runSim({"show", cut, "-o", page});
    QVERIFY2(ran.code == 0, ran.err.constData());
    QFile html(page);
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QByteArray shown = html.readAll();
    QVERIFY(shown.contains("id=\"cut-end\""));
    QVERIFY(shown.contains("the file ends inside its last line"));
    // The dropped count stands in the end line, which is gone here, so the page has none to mark.
    QVERIFY(!shown.contains("id=\"dropped\""));
}

void TstShow::traceShown()
{
    // A trace holds no inbound events and no mode reports: the screen band
    // comes from the signals they led to, and a whole run is not cut.
    const QString page = m_dir.filePath("trace.html");
    const SimRun ran = runSim({"show", m_trace, "-o", page});
    QVERIFY2(ran.code == 0, ran.err.constData());
    QFile html(page);
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QByteArray shown = html.readAll();
    // The x attribute right after the class ties the match to a drawn shape; the class name
    // elsewhere in the page would not do.
    QVERIFY(shown.contains(QByteArray("class=\"band screen\"") + " x=") );
    // Colour and title are matched together, so the phone's stretch must be both drawn in its
    // colour and named in its hover text.
    QVERIFY(shown.contains(QByteArray("fill=\"") + cpsim::show::ownerColour(cpsim::view::Owner::Phone) + "\"><title>phone from"));
    QVERIFY(shown.contains("class=\"track valid\""));
    QVERIFY(!shown.contains("id=\"cut-end\""));
    QVERIFY(shown.contains("a trace of"));
}

void TstShow::longSessionPage()
{
    if (QStandardPaths::findExecutable("chromium").isEmpty())
        QFAIL("chromium is not installed (scripts/deps.sh installs it): the page is tested in it");
    QTemporaryDir profile;
    QVERIFY(profile.isValid());
    // Denser than the axis' pixels: aggregated, so the page stays small.
    for (const int hours : {1, 12}) {
        QString error;
        const std::optional<Recording> recording =
            parseRecording(QStringLiteral("drive.jsonl"), syntheticRecording(hours), error, Reading::Viewing);
        QVERIFY2(recording, qPrintable(error));
        const cpsim::view::Session session = cpsim::view::sessionOf(*recording);
        const QByteArray page = cpsim::show::sessionPage(session);
        qInfo("%d h: %zu recorded lines, page %lld bytes", hours, recording->lines.size(), qint64(page.size()));
        QVERIFY2(page.size() < 3 * 1024 * 1024, qPrintable(QString::number(page.size())));
        // Every error line is still there to read.
        for (int n = 1; n <= hours * 6 - 1; ++n)
            QVERIFY(page.contains(QStringLiteral("cp_lib_cpMouseAreaEvent**%1</code>").arg(n).toUtf8()));
        // And the browser takes it in whole.
        const QString file = m_dir.filePath(QStringLiteral("drive-%1h.html").arg(hours));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(page) == page.size());
        out.close();
        // The loading time is reported for information and has no limit, since it depends on the
        // machine.
        QElapsedTimer loading;
        loading.start();
        const SimRun dom = chromium({"--dump-dom"}, file, profile.filePath(QString::number(hours)));
        qInfo("%d h: chromium loaded and dumped it in %lld ms", hours, loading.elapsed());
        // Lane 6 is a fixed number here, counted from 0, so it has to change if the page ever has
        // fewer than seven lanes.
        QVERIFY2(dom.code == 0 && dom.out.contains("id=\"lane-6\"") && dom.out.contains("</html>"), dom.err.right(1000).constData());
    }
}

void TstShow::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    QTest::newRow("no such file") << QStringList{"show", "no-such.jsonl"} << "no-such.jsonl: cannot read the file";
    // This test's own source serves as a file that exists and can be read but is not JSON, so its
    // first line is the one refused.
    QTest::newRow("not JSON Lines") << QStringList{"show", QFINDTESTDATA("tst_show.cpp")} << ": line 1: not JSON";
    // No test writes x.jsonl or x.json, so these rows also show that the complaint is about the
    // options and not about a missing file.
    QTest::newRow("a format of run's") << QStringList{"show", "x.jsonl", "--format", "text"} << "show writes html or trace-event";
    QTest::newRow("trace-event for run") << QStringList{"run", "x.json", "--format", "trace-event"} << "belong to show";
    QTest::newRow("--show without check") << QStringList{"show", "x.jsonl", "--show", "p.html"} << "--show belongs to check";
    QTest::newRow("redact to stdout") << QStringList{"redact", "x.jsonl"} << "redact: needs -o FILE";
    QTest::newRow("redact a missing file") << QStringList{"redact", "no-such.jsonl", "-o", "out.jsonl"}
                                           << "no-such.jsonl: cannot read the file";
}

void TstShow::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    const SimRun ran = runSim(args);
    // Code 2 sets a refused command apart from a divergence, which exits with 1.
    QCOMPARE(ran.code, 2);
    // Exactly one line break means the reason comes as a single line, with no usage text around
    // it. Standard output must stay empty, as a caller may be sending it to a file.
    QVERIFY2(ran.err.contains(says.toUtf8()) && ran.err.count('\n') == 1, ran.err.constData());
    QVERIFY(ran.out.isEmpty());
}

QTEST_GUILESS_MAIN(TstShow)
#include "tst_show.moc"
