#include "location/nmea/checksum.h"

int nmea_checksum(const QByteArray& sentence)
{
    int sum = 0;
    for (int i = sentence.startsWith('$') ? 1 : 0; i < sentence.size() && sentence.at(i) != '*'; ++i)
        sum ^= static_cast<unsigned char>(sentence.at(i));
    return sum;
}

QString nmea_checksum_text(int checksum)
{
    // Once per sentence sent: two digits straight, no formatting.
    static const char kDigits[] = "0123456789ABCDEF";
    const QChar text[] = {QLatin1Char(kDigits[(checksum >> 4) & 0xf]), QLatin1Char(kDigits[checksum & 0xf])};
    return QString(text, 2);
}

QString nmea_sentence(const QString& body)
{
    const QString open = body + QLatin1Char('*');
    return open + nmea_checksum_text(nmea_checksum(open.toLatin1()));
}
