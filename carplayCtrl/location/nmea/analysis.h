// The sentence analysis as a pure function: the last RMC chunk, the state
// the previous analysis left, the speed samples, the gear and the clock
// fields in; the three sentences for the phone and the new state out.
#pragma once

#include <QString>

#include <optional>

// A service that has sent no chunk holding "GNRMC" for longer than this
// (monotonic milliseconds) is silent: its last fix no longer counts.
constexpr qint64 kRmcSilenceMs = 3000;

// What one analysis leaves for the next.
struct FixState
{
    // The values last sent; before the first analysis they may hold the saved fix.
    QString lat, ns, lon, ew, alt, cog;
    // The last good values, which replace garbled ones and fill void fixes.
    QString lastLat, lastNs, lastLon, lastEw, lastAlt, lastCog, lastSpeed, lastNumSV, lastHdop;
    // False until the first analysis: only that one fills in the built-in defaults.
    bool analysed = false;
};

// The vehicle speed samples taken since the last speed list (m/s).
struct SpeedSamples
{
    float first = 0;
    float latest = 0;
    int count = 0;
};

struct AnalysisInput
{
    QString text; // the last chunk that held "GNRMC", up to its first zero byte
    SpeedSamples speed;
    QString gear; // empty: "P"
    // The writer's clock fields: hhmmss.cc, ddmmyy, seconds since midnight.
    QString nmeaTime, nmeaDate, pascdTime;
    // The analysis time and the arrival of the last chunk holding "GNRMC",
    // on one monotonic clock in milliseconds (a replay passes virtual ones);
    // no arrival: none has come. By default the chunk has just arrived.
    qint64 nowMs = 0;
    std::optional<qint64> lastRmcMs = 0;
};

struct AnalysisResult
{
    QString gga, rmc, pascd; // "$" to checksum, without a line end
    QString numSV, hdop;     // satellites used and HDOP as sent
    FixState state;
};

// Whether the last chunk holding "GNRMC" still counts at `nowMs`.
bool rmc_live(qint64 nowMs, std::optional<qint64> lastRmcMs);

// One analysis. The speed samples count as consumed by it. An RMC or GGA
// sentence that did not arrive whole ("$" right before the name, printable
// ASCII up to the first "*", two hexadecimal digits of either case that
// match the checksum) counts as not found, and so does the RMC of a silent
// service; a valid fix whose own position is not one (output_rule.h) goes
// out void. Whatever the input holds, the three sentences keep the rule of
// what may go to the phone: a value out of its format gives way to the last
// good one (or, at the first analysis, the default), a gear that does not
// fit counts as none, speed samples are held to the speed range.
AnalysisResult analyse_fix(const AnalysisInput& input, const FixState& previous);
