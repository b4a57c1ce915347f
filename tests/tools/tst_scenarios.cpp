// Every scenario under tests/scenarios against its recorded trace. With
// CARPLAY_REGEN=1 the recorded traces are written anew instead, without the
// times and addresses that differ between runs.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Only runs of six or more hex digits are masked, so 0x7ffc12ab34 becomes 0x… while a short value
// such as 0x12 stays and is still compared. Masked text passes through unchanged, so a recorded
// line and a fresh one meet in the same form.
QString withoutAddresses(QString text)
{
    static const QRegularExpression address(QStringLiteral("0x[0-9a-fA-F]{6,}"));
    return text.replace(address, QStringLiteral("0x…"));
}

// The parts of a trace line that differ between runs: the time, the run's
// wall clock, and object addresses some texts carry.
QJsonObject comparable(QJsonObject line)
{
    // Recorded lines have already lost this field; removing an absent key does nothing, so both
    // sides can go through the same function.
    line.remove(QStringLiteral("t"));
    if (line.value(QStringLiteral("kind")).toString() == QLatin1String("run"))
        line.remove(QStringLiteral("utc"));
    const QString text = line.value(QStringLiteral("text")).toString();
    if (!text.isEmpty())
        line.insert(QStringLiteral("text"), withoutAddresses(text));
    return line;
}

// The trace as it is recorded: each line as carplay-sim wrote it, less what
// comparable() ignores, so recording again without a change is an empty diff.
QByteArray recordable(const QByteArray& output)
{
    // The patterns edit the raw text because a QJsonObject written out again would sort the keys.
    // This one needs "t" to be the first key: {"t":12.5,"kind":"call"} becomes {"kind":"call"}.
    static const QRegularExpression time(QStringLiteral("^\\{\"t\":[-0-9.e+]+,"));
    // The clock goes only where "kind":"run" stands earlier on the same line. The group puts back
    // everything before it, and the comma goes with the field, so the line remains valid JSON.
    static const QRegularExpression runClock(QStringLiteral("(\"kind\":\"run\".*),\"utc\":-?[0-9]+"));
    QStringList kept;
    for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        QString text = line;
        text.replace(time, QStringLiteral("{"));
        text.replace(runClock, QStringLiteral("\\1"));
        kept << withoutAddresses(text);
    }
    // A final newline survives: the split leaves an empty last entry, which the join turns back
    // into the line end.
    return kept.join(QLatin1Char('\n')).toUtf8();
}

// Blank lines at the end are dropped, so a final newline does not count as one more trace line.
// Blank lines further up stay and keep their index.
QList<QByteArray> lines(const QByteArray& text)
{
    QList<QByteArray> all = text.split('\n');
    while (!all.isEmpty() && all.last().trimmed().isEmpty())
        all.removeLast();
    return all;
}

} // namespace

class TstScenarios : public QObject
{
    Q_OBJECT

private slots:
    void scenario_data()
    {
        QTest::addColumn<QString>("file");
        const QDir dir(qEnvironmentVariable("CARPLAY_SCENARIO_DIR"));
        // The pattern must match the whole name, so the .expected.jsonl files in the same
        // directory are not taken for scenarios.
        const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        if (files.isEmpty())
            QSKIP("no scenario files");
        for (const QString& name : files)
            QTest::newRow(qPrintable(name)) << dir.filePath(name);
    }

    void scenario()
    {
        QFETCH(QString, file);
        QProcess process;
        process.start(qEnvironmentVariable("CARPLAY_SIM"),
                      {QStringLiteral("run"), file, QStringLiteral("--format"), QStringLiteral("jsonl"),
                       QStringLiteral("--trace"), QStringLiteral("-"), QStringLiteral("--feed-port"),
                       QStringLiteral("0")});
        // This is also false when the program could not be started, so the exit code below belongs
        // to a run that ended.
        QVERIFY2(process.waitForFinished(120000), "carplay-sim did not finish");
        const QByteArray output = process.readAllStandardOutput();
        QVERIFY2(process.exitCode() == 0,
                 qPrintable(QStringLiteral("exit %1: %2").arg(process.exitCode())
                                .arg(QString::fromUtf8(process.readAllStandardError()))));

        // The five characters are the ".json" that the name filter guarantees: usb.json is
        // compared with usb.expected.jsonl.
        const QString expectedFile = file.left(file.size() - 5) + QStringLiteral(".expected.jsonl");
        if (qEnvironmentVariableIntValue("CARPLAY_REGEN") == 1) {
            QFile out(expectedFile);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(recordable(output));
            return;
        }
        QFile in(expectedFile);
        QVERIFY2(in.open(QIODevice::ReadOnly),
                 qPrintable(expectedFile + QStringLiteral(" is missing; run with CARPLAY_REGEN=1")));
        const QList<QByteArray> expected = lines(in.readAll());
        const QList<QByteArray> actual = lines(output);
        for (int i = 0; i < std::max(expected.size(), actual.size()); ++i) {
            const QJsonObject want = i < expected.size() ? comparable(QJsonDocument::fromJson(expected[i]).object())
                                                         : QJsonObject();
            const QJsonObject got = i < actual.size() ? comparable(QJsonDocument::fromJson(actual[i]).object())
                                                      : QJsonObject();
            // The message shows the raw lines, so a time or address that differs there is not what
            // failed the comparison.
            QVERIFY2(want == got, qPrintable(QStringLiteral("line %1\n expected: %2\n actual:   %3")
                                                 .arg(i + 1)
                                                 .arg(QString::fromUtf8(i < expected.size() ? expected[i] : "(none)"))
                                                 .arg(QString::fromUtf8(i < actual.size() ? actual[i] : "(none)"))));
        }
    }
};

QTEST_GUILESS_MAIN(TstScenarios)
#include "tst_scenarios.moc"
