// NMEA 0183 checksum and the closing of a built sentence.
#pragma once

#include <QByteArray>
#include <QString>

// Exclusive-or of the bytes after the leading "$" up to, not including, "*".
int nmea_checksum(const QByteArray& sentence);
// The checksum as two upper-case hexadecimal digits.
QString nmea_checksum_text(int checksum);
// `body` ("$" and the comma-joined fields) closed with "*" and its checksum.
QString nmea_sentence(const QString& body);
