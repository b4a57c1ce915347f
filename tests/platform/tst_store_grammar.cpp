// The store's grammar alone, without files: line ends, carriage returns
// that are text, and lines that are never written back.
#include <QtTest>

#include "store_grammar.h"

using hmi_store::Content;

namespace {

Content parsed(const QByteArray& text)
{
    return hmi_store::parse(text.constData(), size_t(text.size()), true);
}

// "section/key=value" per entry, in file order.
QStringList linesOf(const Content& content)
{
    QStringList lines;
    // A section without entries adds no line, so the comparisons below cannot tell whether it was
    // kept.
    for (const hmi_store::Section& section : content)
        for (const hmi_store::Entry& entry : section.entries)
            lines << QString::fromStdString(section.name + '/' + entry.key + '=' + entry.value);
    return lines;
}

} // namespace

class TstStoreGrammar : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this first and then runs carriageReturns() once for each row it added.
    void carriageReturns_data();
    void carriageReturns();
    void unwritableNeverWritten();
};

void TstStoreGrammar::carriageReturns_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("expected");
    // "b = " keeps its entry with an empty value; the CR before the LF belongs to the line end.
    QTest::newRow("CRLF section and keys") << QByteArray("[s]\r\na = 1\r\nb = \r\n") << QStringList{"s/a=1", "s/b="};
    QTest::newRow("mixed line ends") << QByteArray("[s]\r\na = 1\nb = 2\r\n") << QStringList{"s/a=1", "s/b=2"};
    QTest::newRow("section line with blanks before CRLF") << QByteArray(" [s] \t\r\na = 1\r\n") << QStringList{"s/a=1"};
    QTest::newRow("lone CR line") << QByteArray("[s]\r\n\r\na = 1\r\n") << QStringList{"s/a=1"};
    // A CR with no LF after it is text, so here it becomes the first character of the key.
    QTest::newRow("lone CR line without LF ends nothing")
        << QByteArray("[s]\n\ra = 1\n") << QStringList{"s/\ra=1"};
    QTest::newRow("CR inside a value is kept") << QByteArray("[s]\r\na = x\ry\r\n") << QStringList{"s/a=x\ry"};
    // The single line splits at its first "=", which leaves the second one inside the value.
    QTest::newRow("CR-only line ends make one line") << QByteArray("[s]\na = 1\rb = 2\n")
                                                      << QStringList{"s/a=1\rb = 2"};
    // Only one CR goes with the LF. The other would end the value, so the entry is dropped and
    // reading goes on at b.
    QTest::newRow("value still ending in CR is unreadable") << QByteArray("[s]\na = x\r\r\nb = 2\n")
                                                              << QStringList{"s/b=2"};
    // Without an LF the CR is no line end, so the value "2\r" ends in CR and the entry is dropped.
    QTest::newRow("last line cut after its CR") << QByteArray("[s]\r\na = 1\r\nb = 2\r") << QStringList{"s/a=1"};
    // Blanks before "=" do not make a key, so both damaged lines vanish and the section goes on.
    QTest::newRow("empty key before CRLF") << QByteArray("[s]\r\n = x\r\n\t=y\r\na = 1\r\n") << QStringList{"s/a=1"};
}

void TstStoreGrammar::carriageReturns()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, expected);
    const Content content = parsed(text);
    QCOMPARE(linesOf(content), expected);
    // What is read is what is written back, and it reads back alike.
    const std::string written = hmi_store::serialise(content);
    // A CR just before a written LF would be taken for part of the line end on the next read.
    QVERIFY2(written.find("\r\n") == std::string::npos, written.c_str());
    QCOMPARE(linesOf(parsed(QByteArray::fromStdString(written))), expected);
}

void TstStoreGrammar::unwritableNeverWritten()
{
    Content content;
    // Only the written text is checked, so either call may be the one that leaves the empty key
    // out.
    hmi_store::addEntry(content, "s", "", "lost");
    hmi_store::addEntry(content, "s", "a", "1");
    QCOMPARE(QByteArray::fromStdString(hmi_store::serialise(content)), QByteArray("[s]\na = 1\n"));

    // Written out, "x\r" and the LF would read back as "x"; a CR further inside survives.
    QVERIFY(!hmi_store::writableEntry("s", "a", "x\r"));
    QVERIFY(hmi_store::writableEntry("s", "a", "x\ry"));
    QVERIFY(!hmi_store::writableEntry("s", "", "x"));
}

QTEST_GUILESS_MAIN(TstStoreGrammar)
#include "tst_store_grammar.moc"
