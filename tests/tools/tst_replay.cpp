// carplay-sim replay over the shared captures against the recorded output
// under tests/data/replay. With CARPLAY_REGEN=1 the recordings are written
// anew instead; review the diff.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include "sim_core.h"

class TstReplay : public QObject
{
    Q_OBJECT

private slots:
    void capture_data();
    void capture();
    void missingCaptureIsAClearError();
};

void TstReplay::capture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("ublox-zed-f9p-nmea") << "ublox-zed-f9p-nmea.log" << QStringList{"--speed-raw", "0"};
    QTest::newRow("ublox-8") << "ublox-8.log" << QStringList{"--speed-raw", "1280"};
    QTest::newRow("ch-4711") << "ch-4711.log" << QStringList{"--speed-raw", "2304"};
    QTest::newRow("bu353-glonass") << "bu353-glonass.log" << QStringList{};
    QTest::newRow("gr8013-w") << "gr8013-w.log" << QStringList{"--speed-raw", "-63"};
}

void TstReplay::capture()
{
    QFETCH(QString, name);
    QFETCH(QStringList, options);

    QProcess replay;
    replay.start(qEnvironmentVariable("CARPLAY_SIM"),
                 QStringList{"replay", tst::captureDir() + name, "--start", "2024-03-05T23:59:50Z"} + options);
    QVERIFY2(replay.waitForFinished(120000), "carplay-sim did not finish");
    QVERIFY2(replay.exitCode() == 0, replay.readAllStandardError().right(2000).constData());
    const QByteArray output = replay.readAllStandardOutput();

    // One line per chunk, every sentence valid NMEA.
    const QList<QByteArray> lines = output.trimmed().split('\n');
    QCOMPARE(lines.size(), tst::captureChunks(tst::readCapture(name)).size());
    for (const QByteArray& line : lines) {
        const QJsonObject chunk = QJsonDocument::fromJson(line).object();
        for (const char* key : {"gpgga", "gprmc", "pascd"}) {
            const QString fault = tst::sentenceFault(chunk.value(key).toString());
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
    }

    const QString recorded = QStringLiteral(CARPLAY_REPLAY_DIR "/") + QFileInfo(name).completeBaseName() + ".jsonl";
    if (qEnvironmentVariableIntValue("CARPLAY_REGEN") == 1) {
        QDir().mkpath(QFileInfo(recorded).path());
        QFile out(recorded);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(output);
        return;
    }
    QFile in(recorded);
    QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(recorded + " is missing; run with CARPLAY_REGEN=1"));
    const QList<QByteArray> expected = in.readAll().trimmed().split('\n');
    for (int i = 0; i < std::max(expected.size(), lines.size()); ++i) {
        const QByteArray want = expected.value(i), got = lines.value(i);
        QVERIFY2(want == got, qPrintable(QStringLiteral("chunk %1\nwant %2\ngot  %3")
                                             .arg(i + 1)
                                             .arg(QString::fromLatin1(want), QString::fromLatin1(got))));
    }
}

void TstReplay::missingCaptureIsAClearError()
{
    QProcess replay;
    replay.start(qEnvironmentVariable("CARPLAY_SIM"), {"replay", "/nonexistent/capture.log"});
    QVERIFY(replay.waitForFinished(60000));
    QCOMPARE(replay.exitCode(), 2);
    QVERIFY(replay.readAllStandardError().contains("/nonexistent/capture.log"));
}

QTEST_GUILESS_MAIN(TstReplay)
#include "tst_replay.moc"
