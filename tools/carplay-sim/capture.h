// NMEA captures cut as the positioning service sends them.
#pragma once

#include <QByteArray>

#include <vector>

// The chunks of an NMEA capture as the positioning service sends them: from
// each line holding "GNRMC" to the next, line ends kept, cut to what one
// receive takes in.
std::vector<QByteArray> splitCapture(const QByteArray& capture);
