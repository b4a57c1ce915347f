// carplay-sim show: a session as one self-contained HTML page, or as a
// trace-event file for the trace viewers.
#pragma once

#include "session_view.h"

#include <QByteArray>
#include <QRect>

namespace cpsim::show {

// Where the page draws what, in CSS pixels from its top left corner: fixed,
// so a screenshot can be read back for its structure.
struct PageLayout
{
    static constexpr int kHeader = 64;     // title and legend
    static constexpr int kLabels = 180;    // lane and band titles
    static constexpr int kPlot = 1400;     // the time axis' width
    static constexpr int kAxis = 24;
    static constexpr int kBand = 18;       // screen, main audio, connection, fix
    static constexpr int kBandGap = 4;
    static constexpr int kBands = 4;
    static constexpr int kLane = 30;
    static constexpr int kTrackWidth = 600, kTrackHeight = 400;
    static constexpr int kColumn = 2; // events closer than this many pixels are drawn as one mark

    static int bandTop(int band) { return kHeader + kAxis + band * (kBand + kBandGap); }
    static int laneTop(int lane) { return bandTop(kBands) + 8 + lane * kLane; }
    static int timelineHeight() { return laneTop(view::LaneCount) - kHeader + 8; }
    static QRect band(int band) { return {kLabels, bandTop(band), kPlot, kBand}; }
    static QRect lane(int lane) { return {kLabels, laneTop(lane), kPlot, kLane}; }
    static QRect track() { return {kLabels, kHeader + timelineHeight() + 16, kTrackWidth, kTrackHeight}; }
};

// The bands' colours (#rrggbb) and the marks' ones, as the page draws them.
const char* ownerColour(view::Owner owner);
const char* connectionColour(view::Connection connection);
constexpr const char* kFixValidColour = "#2ca02c";
constexpr const char* kFixVoidColour = "#d62728";
constexpr const char* kTrackColour = "#1f4e9c";
constexpr const char* kErrorColour = "#e00000";

QByteArray sessionPage(const view::Session& session);

// The Trace Event format (JSON object form): a track per thread, the
// inbound events as complete events lasting until the next on their thread,
// everything else as instants, the owners, connection and fix as counters.
QByteArray traceEvents(const Recording& file);

} // namespace cpsim::show
