// The store's grammar alone, without files: line ends, control characters
// that make a line unreadable, lines that are never written back, and the
// cut of a value to a buffer.
#include <QtTest>

#include "store_grammar.h"

using hu::store::Content;

namespace {

Content parsed(const QByteArray& text)
{
    return hu::store::parse(text.constData(), size_t(text.size()), true);
}

// "section/key=value" per entry, in file order.
QStringList linesOf(const Content& content)
{
    QStringList lines;
    for (const hu::store::Section& section : content)
        for (const hu::store::Entry& entry : section.entries)
            lines << QString::fromStdString(section.name + '/' + entry.key + '=' + entry.value);
    return lines;
}

} // namespace

class TstStoreGrammar : public QObject
{
    Q_OBJECT

private slots:
    void carriageReturns_data();
    void carriageReturns();
    void unwritableNeverWritten();
    void setterRefusesControls_data();
    void setterRefusesControls();
    void cutKeepsWholeCharacters_data();
    void cutKeepsWholeCharacters();
};

void TstStoreGrammar::carriageReturns_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("CRLF section and keys") << QByteArray("[s]\r\na = 1\r\nb = \r\n") << QStringList{"s/a=1", "s/b="};
    QTest::newRow("mixed line ends") << QByteArray("[s]\r\na = 1\nb = 2\r\n") << QStringList{"s/a=1", "s/b=2"};
    QTest::newRow("section line with blanks before CRLF") << QByteArray(" [s] \t\r\na = 1\r\n") << QStringList{"s/a=1"};
    QTest::newRow("lone CR line") << QByteArray("[s]\r\n\r\na = 1\r\n") << QStringList{"s/a=1"};
    // Any CR but that of a line end, like any other control character, makes the line unreadable.
    QTest::newRow("CR at a line's start") << QByteArray("[s]\n\ra = 1\nb = 2\n") << QStringList{"s/b=2"};
    QTest::newRow("CR inside a value") << QByteArray("[s]\r\na = x\ry\r\nb = 2\r\n") << QStringList{"s/b=2"};
    QTest::newRow("CR-only line ends") << QByteArray("[s]\na = 1\rb = 2\n") << QStringList();
    QTest::newRow("CR key seeded after a section") << QByteArray("[carplay]\n\r=[") << QStringList();
    QTest::newRow("CR key with its line end") << QByteArray("[carplay]\n\r=[\na = 1\n") << QStringList{"carplay/a=1"};
    QTest::newRow("control character in a key") << QByteArray("[s]\na\x01 = 1\nb = 2\n") << QStringList{"s/b=2"};
    QTest::newRow("escape in a value") << QByteArray("[s]\na = \x1b[2J\nb = 2\n") << QStringList{"s/b=2"};
    QTest::newRow("DEL in a value") << QByteArray("[s]\na = x\x7f\nb = 2\n") << QStringList{"s/b=2"};
    QTest::newRow("tabs around a key are blanks") << QByteArray("[s]\n\ta\t= 1\n") << QStringList{"s/a=1"};
    QTest::newRow("value still ending in CR is unreadable") << QByteArray("[s]\na = x\r\r\nb = 2\n")
                                                              << QStringList{"s/b=2"};
    QTest::newRow("last line cut after its CR") << QByteArray("[s]\r\na = 1\r\nb = 2\r") << QStringList{"s/a=1"};
    QTest::newRow("empty key before CRLF") << QByteArray("[s]\r\n = x\r\n\t=y\r\na = 1\r\n") << QStringList{"s/a=1"};
}

void TstStoreGrammar::carriageReturns()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, expected);
    const Content content = parsed(text);
    QCOMPARE(linesOf(content), expected);
    // What is read is what is written back, and it reads back alike.
    const std::string written = hu::store::serialise(content);
    QVERIFY2(written.find("\r\n") == std::string::npos, written.c_str());
    QCOMPARE(linesOf(parsed(QByteArray::fromStdString(written))), expected);
}

void TstStoreGrammar::unwritableNeverWritten()
{
    Content content;
    hu::store::addEntry(content, "s", "", "lost");
    hu::store::addEntry(content, "s", "a", "1");
    QCOMPARE(QByteArray::fromStdString(hu::store::serialise(content)), QByteArray("[s]\na = 1\n"));

    QVERIFY(!hu::store::writableEntry("s", "", "x"));
    QVERIFY(hu::store::writableEntry("s", "a", "x y \xc3\xa9"));
}

// Whatever the setter takes reads back as it was set; what would not, it refuses.
void TstStoreGrammar::setterRefusesControls_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("CR at a value's end") << QByteArray("s") << QByteArray("a") << QByteArray("x\r");
    QTest::newRow("CR inside a value") << QByteArray("s") << QByteArray("a") << QByteArray("x\ry");
    QTest::newRow("tab in a value") << QByteArray("s") << QByteArray("a") << QByteArray("x\ty");
    QTest::newRow("escape in a value") << QByteArray("s") << QByteArray("a") << QByteArray("\x1b[2J");
    QTest::newRow("DEL in a value") << QByteArray("s") << QByteArray("a") << QByteArray("\x7f");
    QTest::newRow("CR key") << QByteArray("carplay") << QByteArray("\r") << QByteArray("[");
    QTest::newRow("control in a key") << QByteArray("s") << QByteArray("a\x01") << QByteArray("1");
    QTest::newRow("control in a section") << QByteArray("s\x02") << QByteArray("a") << QByteArray("1");
}

void TstStoreGrammar::setterRefusesControls()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QVERIFY(!hu::store::writableEntry(section.constData(), key.constData(), value.constData()));
}

void TstStoreGrammar::cutKeepsWholeCharacters_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("kept");

    const QByteArray s98 = QByteArray(98, 's');
    QTest::newRow("fits") << QByteArray("abc") << 99 << 3;
    QTest::newRow("ASCII cut at 99") << QByteArray(150, 's') << 99 << 99;
    QTest::newRow("two-byte character across 99") << s98 + "\xc3\xa9tail" << 99 << 98;
    QTest::newRow("two-byte character ending at 99") << QByteArray(97, 's') + "\xc3\xa9tail" << 99 << 99;
    QTest::newRow("four-byte character across 15") << QByteArray(13, '1') + "\xf0\x9f\x9a\x97" << 15 << 13;
    QTest::newRow("three-byte character across 15") << QByteArray(14, '1') + "\xe4\xb8\xad" << 15 << 14;
}

void TstStoreGrammar::cutKeepsWholeCharacters()
{
    QFETCH(QByteArray, value);
    QFETCH(int, room);
    QFETCH(int, kept);
    QCOMPARE(int(hu::store::cutLength(value.toStdString(), size_t(room))), kept);
}

QTEST_GUILESS_MAIN(TstStoreGrammar)
#include "tst_store_grammar.moc"
