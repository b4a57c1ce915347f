// carplay-sim writes its replay lines without QJsonDocument; every byte must
// still be the one QJsonDocument's compact form writes, or the recorded
// replays stop matching.
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

#include "json_string.h"
#include "json_text.h"

namespace {
// QJsonDocument holds no bare string, so the text goes in as the only element of an array. The
// compact form of abc is ["abc"]; dropping the first and last byte leaves "abc" with its quotes,
// which is what direct() must equal.
QByteArray viaDocument(const QString& text)
{
    return QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

QByteArray direct(const QString& text)
{
    std::string out;
    appendJsonString(out, text);
    return QByteArray(out.data(), int(out.size()));
}
} // namespace

class TstJsonText : public QObject
{
    Q_OBJECT

private slots:
    void likeDocument_data();
    void likeDocument();
    void everyCodeUnit();
    void surrogatesInEveryNeighbourhood();
    void randomMixes();
    void appendsAfterWhatWasThere();
};

void TstJsonText::likeDocument_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty") << QString() << QByteArray("\"\"");
    QTest::newRow("a sentence") << QStringLiteral("$GPRMC,000000.50,A*78") << QByteArray("\"$GPRMC,000000.50,A*78\"");
    QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
    QTest::newRow("line break of a cut field") << QStringLiteral("0.\r\n") << QByteArray("\"0.\\r\\n\"");
    QTest::newRow("other controls") << QString::fromLatin1("\x01\x1f\b\f\t", 5)
                                    << QByteArray("\"\\u0001\\u001f\\b\\f\\t\"");
    // QString(QChar(0)) is one character long, unlike the empty row's text, and its byte must come
    // out as the six characters of the escape.
    QTest::newRow("zero character") << QString(QChar(0)) << QByteArray("\"\\u0000\"");
    QTest::newRow("slash and delete stay") << QStringLiteral("/\x7f") << QByteArray("\"/\x7f\"");
    QTest::newRow("Latin-1 byte as UTF-8") << QString(QChar(0xe9)) << QByteArray("\"\xc3\xa9\"");
    QTest::newRow("pair of surrogates") << QString::fromUtf8("\xf0\x9f\x98\x80") << QByteArray("\"\xf0\x9f\x98\x80\"");
    // Half a pair has no UTF-8 form, so it is written as an escape, where the whole pair above
    // becomes four raw bytes.
    QTest::newRow("lone high surrogate at the end") << (QStringLiteral("x") + QChar(0xd83d)) << QByteArray("\"x\\ud83d\"");
    QTest::newRow("lone low surrogate") << QString(QChar(0xdc00)) << QByteArray("\"\\udc00\"");
}

void TstJsonText::likeDocument()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, json);
    QCOMPARE(direct(text), json);
    // The recorder's way in, from UTF-8 bytes, writes the same (a lone surrogate has no UTF-8).
    const QByteArray utf8 = text.toUtf8();
    // A lone surrogate does not survive the trip to UTF-8 and back, so its rows skip this half;
    // the empty text passes and is checked with length 0.
    if (QString::fromUtf8(utf8) == text) {
        std::string out;
        QVERIFY(jsonl::appendUtf8(out, reinterpret_cast<const unsigned char*>(utf8.constData()),
                                        size_t(utf8.size()), false));
        QCOMPARE(QByteArray::fromStdString(out), json);
    }
    // direct() already equalled the table's bytes, so this also holds the table itself to what
    // QJsonDocument writes.
    QCOMPARE(direct(text), viaDocument(text));
}

void TstJsonText::everyCodeUnit()
{
    // The counter is an int because a ushort would wrap from 0xffff to 0 and the loop would never
    // end.
    for (int unit = 0; unit <= 0xffff; ++unit) {
        // Between two letters every surrogate is a lone one; pairs are left to the next test.
        const QString text = QStringLiteral("a") + QChar(ushort(unit)) + QStringLiteral("z");
        if (direct(text) != viaDocument(text))
            QFAIL(qPrintable(QStringLiteral("U+%1: %2, document %3")
                                 .arg(unit, 4, 16, QLatin1Char('0'))
                                 .arg(QString::fromLatin1(direct(text).toPercentEncoding()),
                                      QString::fromLatin1(viaDocument(text).toPercentEncoding()))));
    }
}

void TstJsonText::surrogatesInEveryNeighbourhood()
{
    // Both ends of the high and low surrogate ranges, a further pair, and units outside them: 1000
    // strings of three. In d83d d83d de00 the first unit must be escaped while the other two join
    // into one character.
    const ushort units[] = {0xd800, 0xdbff, 0xdc00, 0xdfff, 0xd83d, 0xde00, 'a', 0xe000, 0x7ff, 0};
    for (ushort a : units)
        for (ushort b : units)
            for (ushort c : units) {
                const QString text = QString(QChar(a)) + QChar(b) + QChar(c);
                QVERIFY2(direct(text) == viaDocument(text),
                         qPrintable(QStringLiteral("%1 %2 %3").arg(a, 0, 16).arg(b, 0, 16).arg(c, 0, 16)));
            }
}

void TstJsonText::randomMixes()
{
    // The fixed seed gives the same strings on each run, so a failing round can be repeated.
    QRandomGenerator random(11);
    const ushort pool[] = {'"', '\\', '\n', 0x01, 0x7f, 0x80, 0xff, 0x100, 0x7ff, 0x800, 0xd800, 0xdc00, 0xfffd, 0xffff};
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int length = int(random.bounded(12));
        // About two in three characters are printable ASCII, 0x20 to 0x7e; the rest come from the
        // pool, where d800 followed by dc00 makes a valid pair.
        for (int i = 0; i < length; ++i)
            text += QChar(random.bounded(3) ? ushort(0x20 + random.bounded(0x5f)) : pool[random.bounded(int(std::size(pool)))]);
        if (direct(text) != viaDocument(text))
            QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(QString::fromLatin1(viaDocument(text).toPercentEncoding()))));
    }
}

void TstJsonText::appendsAfterWhatWasThere()
{
    // direct() starts from an empty string, so only this test would notice a writer that cleared
    // or overwrote the line it was given.
    std::string line = "{\"lat\":";
    appendJsonString(line, QStringLiteral("4404.13387"));
    line += ',';
    QCOMPARE(QByteArray::fromStdString(line), QByteArray("{\"lat\":\"4404.13387\","));
}

QTEST_GUILESS_MAIN(TstJsonText)
#include "tst_json_text.moc"
