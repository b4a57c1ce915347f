// A recorded session or a trace as a picture sees it: its events sorted into
// lanes, who held the screen and the main audio, the connection, the fixes
// sent to the phone, and where the file shows a loss (drops, a cut end).
// Shared by the HTML page and the trace-event file.
#pragma once

#include "recording.h"

#include <QString>

#include <optional>
#include <vector>

namespace cpsim::view {

// Top to bottom on the page; the names are the page's lane titles.
enum Lane { Phone, Calls, Hmi, Audio, Feed, Errors, Host, LaneCount };
const char* laneName(int lane);

// Who holds a resource, in the bands' order of colours.
enum class Owner { Unknown, HeadUnit, Phone, Borrowed };
const char* ownerName(Owner owner);

enum Connection { Disconnected, Link, CarPlay };
const char* connectionName(Connection connection);

struct Event
{
    double t = 0;
    int lane = 0;
    int line = 0;  // in the file
    QString thread;
    QString label; // one line: what happened
    bool error = false;
};

// A value that holds from t until the next change.
template <typename T>
struct Change
{
    double t = 0;
    T value{};
};

struct Fix
{
    double t = 0;
    bool valid = false;
    std::optional<double> lat, lon; // degrees, signed; none when the sentence has no position
};

// Something the file itself says went wrong, or the check's first divergence.
struct Loss
{
    enum Kind { Dropped, CutEnd, Divergence };
    Kind kind = Dropped;
    double t = 0;
    QString text;
};

struct Session
{
    QString file;
    bool recording = false; // a recording (its "run" line has "record"), else a trace
    double utc = 0;         // the wall clock at t 0, ms since 1970; 0 when unknown
    double end = 0;         // the last line's t
    std::vector<Event> events;
    std::vector<Change<Owner>> screen, audio;
    std::vector<Change<Connection>> connection;
    std::vector<Fix> fixes; // every RMC sentence sent to the phone
    std::vector<Loss> losses;
};

Session sessionOf(const Recording& file);

// The first divergence of a check as a mark: at the recorded line it names,
// or at the last line of that thread when the recording ran out there.
Loss divergenceMark(const Recording& file, const QString& divergence);

// A sentence's latitude or longitude field (ddmm.mmmm / dddmm.mmmm) with its
// hemisphere letter in signed degrees; none when either is empty or malformed.
std::optional<double> nmeaDegrees(const QString& field, const QString& hemisphere);

} // namespace cpsim::view
