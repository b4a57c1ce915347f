// The session page: one HTML file with inline SVG and a few lines of script
// (zoom and a time readout), nothing fetched. Events denser than the axis'
// pixels are drawn as one mark per column, so a 12-hour recording stays a
// page of a few hundred kilobytes.
#include "show.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace cpsim::show {

// Used for the bands and for the legend alike, so the two can't drift apart. An owner that is not
// known gets a neutral grey.
const char* ownerColour(view::Owner owner)
{
    switch (owner) {
    case view::Owner::HeadUnit: return "#4a7bd0";
    case view::Owner::Phone: return "#3aa655";
    case view::Owner::Borrowed: return "#f0a020";
    case view::Owner::Unknown: break;
    }
    return "#dddddd";
}

const char* connectionColour(view::Connection connection)
{
    switch (connection) {
    case view::Link: return "#9ecae1";
    case view::CarPlay: return "#3182bd";
    case view::Disconnected: break;
    }
    return "#eeeeee";
}

namespace {

using L = PageLayout;

// The most texts one aggregated mark lists on hover.
constexpr int kMarkTexts = 4;
// The error lane lists more than the others, since its texts are what a reader looks for.
constexpr int kErrorMarkTexts = 20;
// A fix older than this no longer colours the fix band: the sends stopped.
constexpr double kFixHoldsMs = 1500;
// The height of one event's mark; a column of many is taller.
constexpr int kSingleMark = 12;

// Makes text fit for element content and for attributes in double quotes; a single quote is not
// escaped. Line breaks stay, as a pre block shows them, while other control characters, tabs
// included, become U+FFFD.
QString html(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default: out += c.unicode() < 0x20 && c != QLatin1Char('\n') ? QChar(0xfffd) : c;
        }
    }
    return out;
}

// A tenth of a pixel is enough for the coordinates and keeps the page small. QString::number
// ignores the locale, so the decimal sign is always a point, as SVG needs it.
QString num(double v)
{
    return QString::number(v, 'f', 1);
}

QString seconds(double ms)
{
    return QString::number(ms / 1000, 'f', 3) + QStringLiteral(" s");
}

// Collects the page as one string. Each part appends to it, so the order of the calls in
// sessionPage is the order in the document. The session is held by reference and has to outlive
// the page.
struct Page
{
    const view::Session& session;
    // In milliseconds and at least 1, which sessionPage sees to; x() divides by it.
    double duration;
    QString out;

    // Short of the right edge, so a mark at the very end stays in sight.
    double x(double t) const { return std::clamp(t / duration, 0.0, 1.0) * (L::kPlot - 2); }
    void add(const QString& s) { out += s; }

    void header();
    void labels();
    void axis();
    void bands();
    void lanes();
    void losses();
    void track();
    void lists();
    void script();
};

void Page::header()
{
    // A start time of 0 means that the file didn't give one.
    const QString start = session.utc > 0
        ? QDateTime::fromMSecsSinceEpoch(qint64(session.utc), Qt::UTC).toString(Qt::ISODateWithMs)
        : QStringLiteral("unknown");
    // The ids of the buttons and of the readout are the ones script() looks up; renaming one here
    // breaks the script there.
    add(QStringLiteral("<div id=\"header\" style=\"position:absolute;left:0;top:0;height:%1px;width:%2px;"
                       "overflow:hidden\"><b>%3</b> &mdash; a %4 of %5, started %6 UTC, %7 events"
                       " <button id=\"zoom-in\">+</button><button id=\"zoom-out\">&minus;</button>"
                       "<button id=\"zoom-fit\">fit</button> <span id=\"readout\"></span><br>")
            .arg(L::kHeader)
            .arg(L::kLabels + L::kPlot)
            .arg(html(QFileInfo(session.file).fileName()), session.recording ? QStringLiteral("recording") : QStringLiteral("trace"),
                 seconds(session.end), start)
            .arg(session.events.size()));
    auto swatch = [&](const char* colour, const QString& name) {
        add(QStringLiteral("<span class=\"sw\" style=\"background:%1\"></span>%2 ").arg(QLatin1String(colour), name));
    };
    for (view::Owner o : {view::Owner::HeadUnit, view::Owner::Phone, view::Owner::Borrowed, view::Owner::Unknown})
        swatch(ownerColour(o), QLatin1String(view::ownerName(o)));
    // The state without a phone has no swatch; its pale grey is explained only by the hover text
    // of the band.
    for (view::Connection c : {view::Link, view::CarPlay})
        swatch(connectionColour(c), QLatin1String(view::connectionName(c)));
    swatch(kFixValidColour, QStringLiteral("fix valid"));
    swatch(kFixVoidColour, QStringLiteral("fix void"));
    swatch(kErrorColour, QStringLiteral("error line"));
    add(QStringLiteral("</div>\n"));
}

// An SVG of its own beside the plot, so the titles stay in place while the plot scrolls sideways.
// The layout counts from the top of the page but this SVG starts at kHeader, hence the
// subtraction: the first band's title is at 88 - 64 + 13 = 37.
void Page::labels()
{
    add(QStringLiteral("<svg id=\"labels\" width=\"%1\" height=\"%2\" style=\"position:absolute;left:0;top:%3px\">\n")
            .arg(L::kLabels)
            .arg(L::timelineHeight())
            .arg(L::kHeader));
    // In the order of the band numbers that bands() passes on: 0 screen, 1 main audio, 2
    // connection, 3 fix.
    const char* const bands[L::kBands] = {"screen", "main audio", "connection", "fix"};
    for (int b = 0; b < L::kBands; ++b)
        add(QStringLiteral("<text class=\"band-name\" x=\"4\" y=\"%1\">%2</text>\n")
                .arg(L::bandTop(b) - L::kHeader + 13)
                .arg(QLatin1String(bands[b])));
    for (int lane = 0; lane < view::LaneCount; ++lane)
        add(QStringLiteral("<text class=\"lane-name\" id=\"lane-name-%1\" x=\"4\" y=\"%2\">%3</text>\n")
                .arg(lane)
                .arg(L::laneTop(lane) - L::kHeader + 19)
                .arg(html(QLatin1String(view::laneName(lane)))));
    add(QStringLiteral("</svg>\n"));
}

void Page::axis()
{
    // A tick about every 100 px, on a round step.
    static const double steps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1e3, 2e3, 5e3, 1e4, 15e3, 3e4, 6e4, 12e4, 3e5,
                                   6e5, 9e5, 18e5, 36e5, 72e5, 108e5, 216e5};
    // The plot has room for 14 ticks of 100 px. A session of 60 s wants 60000 / 14 = 4286 ms and
    // gets the next round step, 5000 ms, so its ticks stand about 116 px apart.
    const double wanted = duration / (L::kPlot / 100.0);
    double step = steps[0];
    // step is set before the test, so a session too long for the whole table keeps the largest
    // step, six hours.
    for (double s : steps)
        if ((step = s) >= wanted)
            break;
    // The last label would stand outside the axis.
    for (double t = 0; x(t) <= L::kPlot - 40; t += step) {
        // The drawing loop ends because x() grows up to kPlot - 2, which is past its limit of
        // kPlot - 40.
        const qint64 s = qint64(std::llround(t / 1000));
        // From two minutes on the label is a clock, so 3725 s reads 1:02:05; below that it is
        // plain seconds, so 2500 ms reads 2.5 s.
        const QString label = duration >= 120000 ? QStringLiteral("%1:%2:%3")
                                                 .arg(s / 3600)
                                                 .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                                                 .arg(s % 60, 2, 10, QLatin1Char('0'))
                                           : QString::number(t / 1000, 'g', 6) + QStringLiteral(" s");
        add(QStringLiteral("<line class=\"tick\" x1=\"%1\" x2=\"%1\" y1=\"16\" y2=\"%2\"/>"
                           "<text class=\"tick-label\" x=\"%1\" y=\"12\">%3</text>\n")
                .arg(num(x(t)))
                .arg(L::timelineHeight())
                .arg(label));
    }
}

// Draws a list of changes as rectangles that touch: each value lasts until the next change, and
// the last one until the end of the session. With changes at 0 and 30 s in a session of 60 s, the
// first runs from x 0 to 699 and the second on to 1398.
template <typename T, typename Colour, typename Name>
void segments(Page& page, const std::vector<view::Change<T>>& changes, int band, const char* cls, Colour colour, Name name)
{
    const int y = L::bandTop(band) - L::kHeader;
    for (size_t i = 0; i < changes.size(); ++i) {
        const double from = changes[i].t;
        const double to = i + 1 < changes.size() ? changes[i + 1].t : page.duration;
        page.add(QStringLiteral("<rect class=\"band %1\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\" fill=\"%6\">"
                                "<title>%7 from %8 to %9</title></rect>\n")
                     .arg(QLatin1String(cls), num(page.x(from)))
                     .arg(y)
                     .arg(num(std::max(1.0, page.x(to) - page.x(from))))
                     .arg(L::kBand)
                     .arg(QLatin1String(colour(changes[i].value)), QLatin1String(name(changes[i].value)), seconds(from),
                          seconds(to)));
    }
}

void Page::bands()
{
    segments(*this, session.screen, 0, "screen", ownerColour, view::ownerName);
    segments(*this, session.audio, 1, "audio", ownerColour, view::ownerName);
    segments(*this, session.connection, 2, "connection", connectionColour, view::connectionName);
    // The fix band: runs of valid or void sends, broken where the sends stop.
    const std::vector<view::Fix>& fixes = session.fixes;
    const int y = L::bandTop(3) - L::kHeader;
    // Void runs are gathered here and appended after the valid ones, as SVG paints later elements
    // on top.
    QString voids;
    for (size_t i = 0; i < fixes.size();) {
        size_t j = i;
        // A run goes on while the validity stays the same and the gap to the next send is at most
        // kFixHoldsMs.
        while (j + 1 < fixes.size() && fixes[j + 1].valid == fixes[i].valid && fixes[j + 1].t - fixes[j].t <= kFixHoldsMs)
            ++j;
        // If the next send is close enough, the run ended because the validity flipped, and it
        // reaches right up to that send. Otherwise the sends stopped, and the run is drawn for one
        // second past its last one. Valid sends at 0, 1 and 2 s with a void one at 3 s give a
        // valid run from 0 to 3 s; if nothing follows, the void one lasts to 4 s.
        const double to = j + 1 < fixes.size() && fixes[j + 1].t - fixes[j].t <= kFixHoldsMs
            ? fixes[j + 1].t
            : std::min(duration, fixes[j].t + 1000);
        // Void drawn after valid and snapped to whole pixels, so a void run
        // shorter than a pixel still shows.
        const double from = fixes[i].valid ? x(fixes[i].t) : std::floor(x(fixes[i].t));
        // A void run from x 100.3 to 100.6 becomes a rectangle from 100 to 101, while a valid one
        // keeps its exact edges.
        const double width = fixes[i].valid ? x(to) - from : std::max(1.0, std::ceil(x(to)) - from);
        (fixes[i].valid ? out : voids) += (QStringLiteral("<rect class=\"band fix %1\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\" fill=\"%6\">"
                           "<title>fix %1 from %7 to %8 (%9 sends)</title></rect>\n")
                .arg(fixes[i].valid ? QStringLiteral("valid") : QStringLiteral("void"), num(from))
                .arg(y)
                .arg(num(width))
                .arg(L::kBand)
                .arg(QLatin1String(fixes[i].valid ? kFixValidColour : kFixVoidColour), seconds(fixes[i].t), seconds(to))
                .arg(j - i + 1));
        // j is the last send of this run, so the next one starts just after it.
        i = j + 1;
    }
    out += voids;
}

// Each lane sorts its events into columns of kColumn pixels and draws one mark per column, so the
// size of the page depends on the width of the plot and not on the number of events. A mark is 12
// px high for one event and grows by up to 10 px with the logarithm of the count: 10 events give
// 12 + 10 / 3 = 15.3 px, and 1000 or more give 22 px.
void Page::lanes()
{
    struct Column
    {
        int count = 0;
        double first = 0, last = 0;
        // The line of the column's first event, the place to start reading in the file.
        int line = 0;
        bool error = false;
        std::vector<QString> texts; // distinct, the first few
    };
    for (int lane = 0; lane < view::LaneCount; ++lane) {
        const int top = L::laneTop(lane) - L::kHeader;
        add(QStringLiteral("<g class=\"lane\" id=\"lane-%1\" data-name=\"%2\"><rect class=\"lane-bg\" x=\"0\" y=\"%3\" "
                           "width=\"%4\" height=\"%5\" fill=\"%6\"/>\n")
                .arg(lane)
                .arg(html(QLatin1String(view::laneName(lane))))
                .arg(top)
                .arg(L::kPlot)
                .arg(L::kLane - 2)
                .arg(lane % 2 ? QLatin1String("#f4f4f4") : QLatin1String("#fafafa")));
        // A map holds only the columns that have events and gives them from left to right.
        std::map<int, Column> columns;
        const int keep = lane == view::Errors ? kErrorMarkTexts : kMarkTexts;
        for (const view::Event& e : session.events) {
            if (e.lane != lane)
                continue;
            // An event at x 701.5 falls into column 701 / 2 = 350, which is drawn from x 700.
            Column& c = columns[int(x(e.t)) / L::kColumn];
            if (c.count++ == 0) {
                c.first = e.t;
                c.line = e.line;
            }
            // Taken from the latest event seen, so the span in the hover text is right as long as
            // the events come in time order.
            c.last = e.t;
            c.error = c.error || e.error;
            // Once the list is full, further texts are only counted. The search is linear, but
            // over 20 texts at most.
            if (int(c.texts.size()) < keep && std::find(c.texts.begin(), c.texts.end(), e.label) == c.texts.end())
                c.texts.push_back(e.label);
        }
        const char* colour = lane == view::Errors ? kErrorColour : "#333333";
        for (const auto& [column, c] : columns) {
            const QString cls = c.error ? QStringLiteral("mark err") : QStringLiteral("mark");
            // A lone event keeps its exact x and is drawn as a line, whose stroke doesn't widen on
            // zoom; a column of several is a rectangle and stretches with the plot.
            if (c.count == 1) {
                add(QStringLiteral("<line class=\"%1\" x1=\"%2\" x2=\"%2\" y1=\"%3\" y2=\"%4\" stroke=\"%5\" stroke-width=\"2\">"
                                   "<title>%6 line %7: %8</title></line>\n")
                        .arg(cls, num(x(c.first)))
                        .arg(top + L::kLane - 6 - kSingleMark)
                        .arg(top + L::kLane - 6)
                        .arg(QLatin1String(colour), seconds(c.first))
                        .arg(c.line)
                        .arg(html(c.texts.front())));
                continue;
            }
            // Taller by the count, on a log scale: 1000 events or more fill the lane.
            const double h = kSingleMark + std::min(1.0, std::log10(double(c.count)) / 3) * (L::kLane - 8 - kSingleMark);
            QStringList texts;
            for (const QString& t : c.texts)
                texts << html(t);
            // Text from the file is put in by the last arg call, so a "%1" inside it is not taken
            // for a placeholder. The closing dots appear when there are more events than texts
            // listed, which is also the case when the same text came twice.
            add(QStringLiteral("<rect class=\"%1\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\" fill=\"%6\">"
                               "<title>%7 events, %8 to %9, from line %10:\n%11%12</title></rect>\n")
                    .arg(cls, num(column * L::kColumn))
                    .arg(num(top + L::kLane - 6 - h))
                    .arg(L::kColumn)
                    .arg(num(h))
                    .arg(QLatin1String(colour))
                    .arg(c.count)
                    .arg(seconds(c.first), seconds(c.last))
                    .arg(c.line)
                    .arg(texts.join(QLatin1Char('\n')), c.count > int(c.texts.size()) ? QStringLiteral("\n...") : QString()));
        }
        add(QStringLiteral("</g>\n"));
    }
}

// Draws each loss as a dashed line over the full height, with its label just above the first lane.
// The ids are made from the kind, and lists() uses the same ones with "-text" added, so a new kind
// needs a name in both places.
void Page::losses()
{
    for (const view::Loss& loss : session.losses) {
        const char* id = loss.kind == view::Loss::Divergence ? "divergence"
                         : loss.kind == view::Loss::Dropped  ? "dropped"
                                                             : "cut-end";
        const char* name = loss.kind == view::Loss::Divergence ? "first divergence"
                           : loss.kind == view::Loss::Dropped  ? "lines dropped"
                                                               : "cut end";
        add(QStringLiteral("<g class=\"loss\" id=\"%1\"><line x1=\"%2\" x2=\"%2\" y1=\"16\" y2=\"%3\" stroke=\"#c00000\" "
                           "stroke-width=\"3\" stroke-dasharray=\"6 3\"/><text class=\"loss-label\" x=\"%2\" y=\"%4\">%5"
                           "</text><title>%6 at %7: %8</title></g>\n")
                .arg(QLatin1String(id), num(x(loss.t)))
                .arg(L::timelineHeight() - 4)
                .arg(L::laneTop(0) - L::kHeader - 2)
                .arg(QLatin1String(name), QLatin1String(name), seconds(loss.t), html(loss.text)));
    }
}

// Draws the positions as a small map with north at the top. The points are gathered and their
// bounds taken first, since the scale that fits them into the box must be known before a line can
// be drawn.
void Page::track()
{
    const QRect box = L::track();
    add(QStringLiteral("<svg id=\"track\" width=\"%1\" height=\"%2\" style=\"position:absolute;left:%3px;top:%4px;"
                       "background:#f8f8f8;border:1px solid #ccc\">\n<text x=\"6\" y=\"16\">positions sent to the phone"
                       " (equirectangular; red dashes: void)</text>\n")
            .arg(box.width())
            .arg(box.height())
            .arg(box.left())
            .arg(box.top()));
    struct Point
    {
        double lat, lon;
        bool valid;
        double t;
    };
    std::vector<Point> points;
    double lastLon = 0;
    for (const view::Fix& f : session.fixes) {
        // Testing the latitude is enough: sessionOf sets both coordinates or clears both.
        if (!f.lat)
            continue;
        // Unwrapped across the antimeridian, so a drive over it stays one line.
        double lon = *f.lon;
        // std::remainder brings the step from the last longitude into -180 to 180. From 179.9 to
        // -179.9 the difference of -359.8 becomes 0.2, and the point is placed at 180.1. The first
        // point has nothing to be compared with and stays as it is.
        if (!points.empty())
            lon = lastLon + std::remainder(lon - lastLon, 360.0);
        lastLon = lon;
        points.push_back({*f.lat, lon, f.valid, f.t});
    }
    // Returns with the SVG closed; everything below relies on there being at least one point.
    if (points.empty()) {
        add(QStringLiteral("<text x=\"6\" y=\"40\">no position was sent to the phone</text></svg>\n"));
        return;
    }
    double lat0 = points[0].lat, lat1 = lat0, lon0 = points[0].lon, lon1 = lon0;
    for (const Point& p : points) {
        lat0 = std::min(lat0, p.lat), lat1 = std::max(lat1, p.lat);
        lon0 = std::min(lon0, p.lon), lon1 = std::max(lon1, p.lon);
    }
    // A degree of longitude shrinks with the cosine of the latitude, so at 60 degrees it is drawn
    // half as wide as one of latitude. The lower bound keeps the factor above zero near the poles.
    const double squeeze = std::max(0.01, std::cos((lat0 + lat1) / 2 * M_PI / 180));
    // A car that stood still, or drove straight along one axis, has no extent in at least one
    // direction; the tiny minimum avoids a division by zero in the scale.
    const double w = std::max((lon1 - lon0) * squeeze, 1e-7), h = std::max(lat1 - lat0, 1e-7);
    // The smaller of the two scales serves both axes, so the track fits the box and keeps its
    // shape. The margins are 20 px at the sides and the bottom, and 30 px at the top, where the
    // title is.
    const double scale = std::min((box.width() - 40) / w, (box.height() - 50) / h);
    auto px = [&](const Point& p) { return 20 + ((p.lon - lon0) * squeeze * scale) + (box.width() - 40 - w * scale) / 2; };
    // Measured down from the largest latitude, because y grows downwards in SVG. The last term
    // centres the track in the height the scale leaves unused, as its counterpart in px does for
    // the width.
    auto py = [&](const Point& p) { return 30 + (lat1 - p.lat) * scale + (box.height() - 50 - h * scale) / 2; };
    // Runs of valid or void points as polylines, a point closer than half a
    // pixel to the last one kept left out; a run starts at the previous run's end.
    const int linesFrom = out.size();
    QString marks;
    for (size_t i = 0; i < points.size();) {
        size_t j = i;
        QStringList coords{num(px(points[i])) + QLatin1Char(',') + num(py(points[i]))};
        double kx = px(points[i]), ky = py(points[i]);
        while (j + 1 < points.size() && points[j + 1].valid == points[i].valid) {
            ++j;
            // The distance is taken from the last point kept, not from the previous one, so many
            // tiny steps add up and the track can't lose a slow movement. The very last point is
            // kept in any case, so the line reaches the ring drawn there.
            if (std::hypot(px(points[j]) - kx, py(points[j]) - ky) >= 0.5 || j + 1 == points.size()) {
                kx = px(points[j]), ky = py(points[j]);
                coords << num(kx) + QLatin1Char(',') + num(ky);
            }
        }
        // The line runs on to the first point of the next run, so the stretch where the validity
        // changes belongs to the run before it and no gap is left.
        if (j + 1 < points.size())
            coords << num(px(points[j + 1])) + QLatin1Char(',') + num(py(points[j + 1]));
        // A final run of a single point has just one coordinate pair; it is doubled because a
        // polyline needs two.
        if (coords.size() == 1)
            coords << coords.front();
        add(QStringLiteral("<polyline class=\"track %1\" points=\"%2\" fill=\"none\" stroke=\"%3\" stroke-width=\"%4\"%5/>\n")
                .arg(points[i].valid ? QStringLiteral("valid") : QStringLiteral("void"), coords.join(QLatin1Char(' ')),
                     QLatin1String(points[i].valid ? kTrackColour : kFixVoidColour))
                .arg(points[i].valid ? 3 : 2)
                .arg(points[i].valid ? QString() : QStringLiteral(" stroke-dasharray=\"4 3\"")));
        // A void stretch too short to see at this scale still shows where it
        // began, as a dot beneath the line.
        if (!points[i].valid)
            marks += QStringLiteral("<circle class=\"void-mark\" cx=\"%1\" cy=\"%2\" r=\"2.5\" fill=\"%3\"><title>void from %4 to %5"
                                    "</title></circle>\n")
                    .arg(num(px(points[i])), num(py(points[i])), QLatin1String(kFixVoidColour), seconds(points[i].t),
                         seconds(points[j].t));
        i = j + 1;
    }
    // Put in front of the polylines already written, which places the dots beneath them.
    out.insert(linesFrom, marks);
    // The start is a filled dot and the end an open ring, so both can be told apart when a drive
    // ends where it began.
    add(QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"5\" fill=\"%3\"><title>first position</title></circle>"
                       "<circle cx=\"%4\" cy=\"%5\" r=\"5\" fill=\"none\" stroke=\"%3\" stroke-width=\"2\"><title>last position"
                       "</title></circle>\n</svg>\n")
            .arg(num(px(points.front())), num(py(points.front())), QLatin1String(kTrackColour), num(px(points.back())),
                 num(py(points.back()))));
}

// The texts in full beside the track, for what the timeline shows only on hover. The left edge and
// the width both come from the track's box, so the column fills the rest of the page width.
void Page::lists()
{
    const QRect box = L::track();
    add(QStringLiteral("<div id=\"lists\" style=\"position:absolute;left:%1px;top:%2px;width:%3px\">\n")
            .arg(box.right() + 24)
            .arg(box.top())
            .arg(L::kLabels + L::kPlot - box.right() - 24));
    for (const view::Loss& loss : session.losses)
        add(QStringLiteral("<p class=\"loss-text\" id=\"%1-text\"><b>%2</b> at %3:</p><pre>%4</pre>\n")
                .arg(loss.kind == view::Loss::Divergence ? QStringLiteral("divergence")
                     : loss.kind == view::Loss::Dropped  ? QStringLiteral("dropped")
                                                         : QStringLiteral("cut-end"),
                     loss.kind == view::Loss::Divergence ? QStringLiteral("First divergence")
                     : loss.kind == view::Loss::Dropped  ? QStringLiteral("Dropped")
                                                         : QStringLiteral("Cut end"),
                     seconds(loss.t), html(loss.text)));
    // Every distinct error line once, with how often and when it came first.
    std::map<QString, std::pair<int, double>> errors;
    // The map sorts by text, so the order of first appearance is kept separately for the output.
    std::vector<QString> order;
    for (const view::Event& e : session.events) {
        if (!e.error)
            continue;
        // insert leaves an entry that is already there untouched, so the time stays that of the
        // first occurrence. Lines are told apart by their label, which labelOf cuts to
        // kLabelChars; two that differ only after that count as one.
        auto [it, fresh] = errors.insert({e.label, {0, e.t}});
        if (fresh)
            order.push_back(e.label);
        ++it->second.first;
    }
    add(QStringLiteral("<p><b>%1 error lines</b>, %2 distinct:</p><ul id=\"errors\">\n")
            .arg(std::accumulate(errors.begin(), errors.end(), 0, [](int n, const auto& e) { return n + e.second.first; }))
            .arg(errors.size()));
    for (const QString& text : order)
        add(QStringLiteral("<li class=\"error-line\">&times;%1, first at %2: <code>%3</code></li>\n")
                .arg(errors[text].first)
                .arg(seconds(errors[text].second), html(text)));
    add(QStringLiteral("</ul></div>\n"));
}

// Zooming widens the SVG while its viewBox stays the same, so the browser stretches the drawing
// sideways: at zoom 2 it is 2800 px wide and scrolls inside the plot. Each text is scaled back by
// 1 / zoom around its own x, which keeps the letters in shape and the label at its place. The zoom
// is held between 1 and 256.
void Page::script()
{
    // The whole script passes through arg, so a percent sign followed directly by a digit would be
    // read as a placeholder. The times are written in fixed notation to keep exponents out of the
    // script.
    add(QStringLiteral(R"(<script>
(function () {
  var svg = document.getElementById('timeline'), plot = document.getElementById('plot');
  var width = %1, duration = %2, utc = %3, zoom = 1;
  function apply() {
    svg.setAttribute('width', width * zoom);
    svg.querySelectorAll('text').forEach(function (t) {
      var x = t.getAttribute('x');
      t.setAttribute('transform', 'translate(' + x + ',0) scale(' + (1 / zoom) + ',1) translate(' + (-x) + ',0)');
    });
  }
  function by(f) { return function () { zoom = Math.max(1, Math.min(256, f(zoom))); apply(); }; }
  document.getElementById('zoom-in').onclick = by(function (z) { return z * 2; });
  document.getElementById('zoom-out').onclick = by(function (z) { return z / 2; });
  document.getElementById('zoom-fit').onclick = by(function () { return 1; });
  svg.addEventListener('mousemove', function (e) {
    var t = (e.clientX - svg.getBoundingClientRect().left) / (width * zoom) * duration;
    var text = 't ' + (t / 1000).toFixed(3) + ' s';
    if (utc > 0) text += ' (' + new Date(utc + t).toISOString().substr(11, 12) + ' UTC)';
    document.getElementById('readout').textContent = text;
  });
})();
</script>
)")
            .arg(L::kPlot)
            .arg(duration, 0, 'f', 1)
            .arg(session.utc, 0, 'f', 0));
}

} // namespace

QByteArray sessionPage(const view::Session& session)
{
    // The minimum of 1 ms lets a session without lines, or with all of them at t 0, be drawn
    // without dividing by zero.
    Page page{session, std::max(1.0, session.end), QString()};
    // The non-scaling stroke keeps ticks, single marks and loss lines at their width when script()
    // stretches the plot.
    page.add(QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>\n<style>\n"
                            "body{margin:0;font:12px sans-serif;background:#fff}\n"
                            ".sw{display:inline-block;width:12px;height:12px;margin:0 3px 0 8px;vertical-align:middle}\n"
                            "line{vector-effect:non-scaling-stroke}\n.tick{stroke:#e0e0e0}\n"
                            ".tick-label,.loss-label{font-size:10px;fill:#555}\n.loss-label{fill:#c00000}\n"
                            "pre{white-space:pre-wrap;font-size:11px}\n#errors{padding-left:16px}\n"
                            "</style></head><body>\n")
                 .arg(html(QFileInfo(session.file).fileName())));
    page.header();
    page.labels();
    // viewBox and size match at first, so one unit is one pixel. Without
    // preserveAspectRatio="none" a wider SVG would not stretch the drawing to its new width.
    page.add(QStringLiteral("<div id=\"plot\" style=\"position:absolute;left:%1px;top:%2px;width:%3px;overflow-x:auto;"
                            "overflow-y:hidden\"><svg id=\"timeline\" width=\"%3\" height=\"%4\" viewBox=\"0 0 %3 %4\" "
                            "preserveAspectRatio=\"none\">\n")
                 .arg(L::kLabels)
                 .arg(L::kHeader)
                 .arg(L::kPlot)
                 .arg(L::timelineHeight()));
    // SVG paints in document order: the ticks lie beneath the bands and lanes, and the loss lines
    // go over everything.
    page.axis();
    page.bands();
    page.lanes();
    page.losses();
    page.add(QStringLiteral("</svg></div>\n"));
    page.track();
    page.lists();
    // Comes last because the script looks up its elements as soon as it is read, so they must
    // already be in the document.
    page.script();
    page.add(QStringLiteral("</body></html>\n"));
    // The encoding has to agree with the charset named in the page's head.
    return page.out.toUtf8();
}

} // namespace cpsim::show
