#include "location/nmea/checksum.h"

int nmea_checksum(const QByteArray& sentence)
{
    int sum = 0;
    for (int i = sentence.startsWith('$') ? 1 : 0; i < sentence.size() && sentence.at(i) != '*'; ++i)
        sum ^= static_cast<unsigned char>(sentence.at(i));
    return sum;
}

namespace {
// Once per sentence sent: two digits straight, no formatting.
void append_checksum_digits(QString& text, int checksum)
{
    static const char kDigits[] = "0123456789ABCDEF";
    text += QLatin1Char(kDigits[(checksum >> 4) & 0xf]);
    text += QLatin1Char(kDigits[checksum & 0xf]);
}
} // namespace

QString nmea_checksum_text(int checksum)
{
    QString text;
    text.reserve(2);
    append_checksum_digits(text, checksum);
    return text;
}

QString nmea_sentence(const QString& body)
{
    // The sum stops at the first "*": the body's own, or the one closing it.
    const int checksum = nmea_checksum(body.toLatin1());
    QString sentence;
    sentence.reserve(body.size() + 3);
    sentence += body;
    sentence += QLatin1Char('*');
    append_checksum_digits(sentence, checksum);
    return sentence;
}
