// carplay-sim redact: a recording safe to share. Every phone serial, Bluetooth
// address and position is replaced consistently throughout, the recorded
// files included, so the copy still imports and checks as the original.
#pragma once

#include "recording.h"

#include <QStringList>

#include <optional>

namespace cpsim::redact {

// Where the positions are moved: the first one's whole minute lands here
// (30°00'N 40°00'W, open sea), the motion relative to it kept exactly.
constexpr int kOriginLatMinutes = 30 * 60;
constexpr int kOriginLonMinutes = -40 * 60;

struct Redacted
{
    QByteArray text;    // the recording, a JSON line per line
    QStringList report; // what was replaced by what, one line each
};

Redacted redactRecording(const Recording& recording);

// A serial's replacement, "PHONE-1" for the first seen; an address's, locally
// administered ("02:00:00:00:00:01"), written in the original's style.
QString serialName(int index);
QString addressName(int index);

} // namespace cpsim::redact

// The command: `path` redacted into `outFile` (mode 0600), the replacements
// listed on stderr. 0, or 2 with one line on stderr.
int redactRecordingFile(const QString& path, const QString& outFile);
