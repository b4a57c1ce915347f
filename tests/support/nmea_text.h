// NMEA text for the location tests: sentences as a receiver writes them, an
// independent NMEA 0183 sentence check, the real captures cut into chunks as
// the positioning service sends them. Header only and on Qt Core alone, so
// the pure analysis tests use it without the simulation.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdlib>

namespace tst {

// What one receive of the feed takes in: one byte short of its buffer.
inline constexpr int kReceiveLimit = 1023;

// "$BODY*hh\r\n" with a correct checksum, as a receiver writes it.
inline QByteArray nmeaLine(const QByteArray& body)
{
    unsigned sum = 0;
    for (int i = 1; i < body.size(); ++i)
        sum ^= static_cast<unsigned char>(body.at(i));
    return body + '*' + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// A full RMC and GGA pair as a receiver writes them (a valid fix at
// 3112.34567 N, 12128.76543 E); `rmc` and `gga` replace fields by number.
inline QByteArray fixChunk(const QMap<int, QByteArray>& rmc = {}, const QMap<int, QByteArray>& gga = {})
{
    QList<QByteArray> r = QByteArray("$GNRMC,120000.00,A,3112.34567,N,12128.76543,E,1.25,87.5,050324,,,A")
                              .split(',');
    QList<QByteArray> g =
        QByteArray("$GNGGA,120000.00,3112.34567,N,12128.76543,E,1,09,1.25,12.5,M,8.1,M,,").split(',');
    for (auto it = rmc.begin(); it != rmc.end(); ++it)
        r[it.key()] = it.value();
    for (auto it = gga.begin(); it != gga.end(); ++it)
        g[it.key()] = it.value();
    return nmeaLine(r.join(',')) + nmeaLine(g.join(','));
}

// Empty when `sentence` is "$...*hh" with two upper-case hex digits that
// match, and nothing but printable text; otherwise why not.
inline QString sentenceFault(const QString& sentence)
{
    const int star = sentence.indexOf(QLatin1Char('*'));
    if (!sentence.startsWith(QLatin1Char('$')) || star < 0 || star != sentence.size() - 3)
        return QStringLiteral("not $...*hh: ") + sentence;
    for (QChar c : sentence) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f)
            return QStringLiteral("control or 8-bit character in: ") + sentence;
    }
    unsigned sum = 0;
    for (int i = 1; i < star; ++i)
        sum ^= sentence.at(i).unicode();
    const QString digits = sentence.mid(star + 1);
    if (digits != digits.toUpper() || digits.toUInt(nullptr, 16) != sum)
        return QStringLiteral("checksum %1 does not match in: ").arg(sum, 2, 16, QLatin1Char('0')) + sentence;
    return QString();
}

inline QString captureDir()
{
    return QString::fromLocal8Bit(std::getenv("CARPLAY_DATA_DIR")) + QStringLiteral("/nmea/");
}

inline QByteArray readCapture(const QString& name)
{
    QFile file(captureDir() + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The chunks of a capture: each starts at a line holding "GNRMC" and runs to
// the next such line, line ends kept, cut to what one receive takes in.
inline QVector<QByteArray> captureChunks(const QByteArray& capture)
{
    QVector<QByteArray> chunks;
    QByteArray current;
    bool started = false;
    int from = 0;
    while (from < capture.size()) {
        int end = capture.indexOf('\n', from);
        end = end < 0 ? capture.size() : end + 1;
        const QByteArray line = capture.mid(from, end - from);
        from = end;
        if (line.contains("GNRMC")) {
            if (started)
                chunks.append(current.left(kReceiveLimit));
            current.clear();
            started = true;
        }
        if (started)
            current += line;
    }
    if (started)
        chunks.append(current.left(kReceiveLimit));
    return chunks;
}

// Field k (NMEA numbering) of a sentence text "$XXXXX,f1,f2,...*hh".
inline QString fieldOf(const QString& sentence, int k)
{
    QString body = sentence;
    const int star = body.lastIndexOf(QLatin1Char('*'));
    if (star >= 0)
        body.truncate(star);
    return body.split(QLatin1Char(',')).value(k);
}

} // namespace tst
