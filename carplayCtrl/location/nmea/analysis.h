// The sentence analysis as a pure function: the last RMC chunk, the state
// the previous analysis left, the speed samples, the gear and the clock
// fields in; the three sentences for the phone and the new state out.
#pragma once

#include <QString>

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
};

struct AnalysisResult
{
    QString gga, rmc, pascd; // "$" to checksum, without a line end
    QString numSV, hdop;     // satellites used and HDOP as sent
    FixState state;
};

// One analysis. The speed samples count as consumed by it.
AnalysisResult analyse_fix(const AnalysisInput& input, const FixState& previous);
