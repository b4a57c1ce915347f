// The invariant the random sessions check, on traces as today's and as a
// broken plug-in would write them: it passes what keeps the rules and names
// the first call that does not.
#include <QtTest>

#include "json_lines.h"
#include "location/nmea/checksum.h"
#include "output_invariant.h"

namespace {
// Wraps one API call as a single-line JSON trace record. argsJson is pasted in unescaped, so it
// must already be a valid JSON array; a backslash escape written there is decoded only when the
// trace is parsed. Both values go into one arg() call, so a percent marker inside argsJson is not
// substituted.
QByteArray call(const QString& api, const QString& argsJson)
{
    return QStringLiteral("{\"thread\":\"loc\",\"kind\":\"call\",\"api\":\"%1\",\"args\":%2}").arg(api, argsJson).toUtf8();
}

// The sentence lands inside a JSON string without escaping, so a body that needs a line end must
// spell it as a JSON escape.
QByteArray location(const QString& body)
{
    return call("ov_dev_write_location_data", QStringLiteral("[\"link\",\"%1\"]").arg(nmea_sentence(body)));
}

QByteArray window(int width, int height)
{
    return call("ov_object_set_properties",
                QStringLiteral("[\"pb\",\"video_sink\",\"glimagesink\",\"window_x\",0,\"window_y\",160,"
                               "\"window_width\",%1,\"window_height\",%2]")
                    .arg(width)
                    .arg(height));
}

QByteArray touch(int x, int y)
{
    return call("ov_dev_carplay_send_signal_touch", QStringLiteral("[\"phone\",1,%1,%2]").arg(x).arg(y));
}

// The only placeholder is the gear field, which lets a row inject text there. The tail holds ten
// pairs, from 0.00,0.000 to 0.90,0.000, matching the 10 before them.
const QString kPascd = "$PASCD,2548.500,C,%1,0,10,0.00,0.000,0.10,0.000,0.20,0.000,0.30,0.000,0.40,0.000,0.50,0.000,"
                       "0.60,0.000,0.70,0.000,0.80,0.000,0.90,0.000";
} // namespace

class TstOutputInvariant : public QObject
{
    Q_OBJECT

private slots:
    void calls_data();
    void calls();
};

void TstOutputInvariant::calls_data()
{
    QTest::addColumn<QList<QByteArray>>("trace");
    QTest::addColumn<bool>("holds");

    using Trace = QList<QByteArray>;
    // The one row expected to pass. The touch at y 959 is the last row of a 960 high window, and
    // the window call comes before it.
    QTest::newRow("a session's calls") << Trace{window(960, 960), touch(100, 959), location(kPascd.arg("D")),
                                                call("ov_dev_carplay_request_ui", "[\"phone\",\"maps:\"]"),
                                                call("ov_misc_set_bluetoothids", "[\"00:11:22:aa:bb:cc\"]")}
                                       << true;
    QTest::newRow("gear with a comma and a star") << Trace{location(kPascd.arg("D,1*00"))} << false;
    QTest::newRow("gear with a line end") << Trace{location(kPascd.arg("R\\r\\n$GPRMC,x"))} << false;
    // Built with call() rather than location(), so the shortened sentence reaches the trace
    // exactly as written, without going through nmea_sentence().
    QTest::newRow("PASCD cut at a NUL") << Trace{call("ov_dev_write_location_data", "[\"link\",\"$PASCD,6343.500,C,D\"]")}
                                        << false;
    QTest::newRow("valid fix with a latitude of letters")
        << Trace{location("$GPRMC,120000.50,A,ABCDEFGHIJ0,N,12128.765430,E,1.25,87.500,050324,,,A")} << false;
    // The pair 0.90,0.000 occurs once in the template, so the replacement changes the last speed
    // and nothing else.
    QTest::newRow("a speed of INT_MAX") << Trace{location(QString(kPascd.arg("D")).replace("0.90,0.000", "0.90,9320675.000"))}
                                        << false;
    QTest::newRow("screen request with CR LF")
        << Trace{call("ov_dev_carplay_request_ui", "[\"phone\",\"maps:\\r\\ntel:1\"]")} << false;
    QTest::newRow("screen request of 64 KiB")
        << Trace{call("ov_dev_carplay_request_ui", "[\"phone\",\"" + QString(65536, 'a') + "\"]")} << false;
    // The escape decodes to U+FFFD, the character a UTF-8 decoder substitutes for bytes it cannot
    // decode.
    QTest::newRow("screen request split in a character")
        << Trace{call("ov_dev_carplay_request_ui", "[\"phone\",\"maps:\\ufffd\"]")} << false;
    QTest::newRow("identifiers of a broken address")
        << Trace{call("ov_misc_set_bluetoothids", "[\"GG::H:H,:*$:\\nX:\"]")} << false;
    // The second call repeats the first address with its last digit missing.
    QTest::newRow("identifiers of a cut address")
        << Trace{call("ov_misc_set_bluetoothids", "[\"00:11:22:33:AA:BB\"]"),
                 call("ov_misc_set_bluetoothids", "[\"00:11:22:33:AA:B\"]")}
        << false;
    QTest::newRow("window of -1") << Trace{window(-1, 960)} << false;
    QTest::newRow("window of INT_MAX") << Trace{window(960, 2147483647)} << false;
}

void TstOutputInvariant::calls()
{
    QFETCH(QList<QByteArray>, trace);
    QFETCH(bool, holds);
    // The calls are joined one per line, the form jsonLines() is given. An empty result means no
    // fault.
    const QString fault = tst::rnd::outputFault(tst::jsonLines(trace.join('\n')));
    // Fails in both directions: a fault in a row that should hold prints that fault, and a missed
    // fault prints the fixed text.
    QVERIFY2(fault.isEmpty() == holds, qPrintable(fault.isEmpty() ? QStringLiteral("no fault found") : fault));
}

QTEST_GUILESS_MAIN(TstOutputInvariant)
#include "tst_output_invariant.moc"
