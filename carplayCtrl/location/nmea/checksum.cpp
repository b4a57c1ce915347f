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
    return QStringLiteral("%1").arg(checksum & 0xff, 2, 16, QLatin1Char('0')).toUpper();
}

QString nmea_sentence(const QString& body)
{
    const QString open = body + QLatin1Char('*');
    return open + nmea_checksum_text(nmea_checksum(open.toLatin1()));
}
