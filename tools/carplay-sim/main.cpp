// carplay-sim: the simulated head unit. Loads the plug-in as the HMI host
// does and plays the phone, the middleware, the audio-source manager and
// the positioning service around it.
#include "hmi_screen.h"
#include "host.h"
#include "locations.h"
#include "redact.h"
#include "steps.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <memory>

#include "hu_fixed.h"
#include "sim.h"

namespace {

// Written by hand, apart from the parser in main(): a new option has to be added in both places.
// The step names are not in this text; --help appends them from cpsim::steps.
const char* const kUsage =
    "usage: carplay-sim [run FILE | replay CAPTURE|- [--start UTC] [--speed-raw N]]\n"
    "                   [--trace FILE|-] [--format text|jsonl] [--data-dir DIR] [--keep]\n"
    "                   [--feed-port N] [--hmi [--screenshot FILE.png --at MS]]\n"
    "       carplay-sim import RECORDING [-o FILE]\n"
    "       carplay-sim check RECORDING [--trace FILE|-] [--data-dir DIR] [--keep] [--feed-port N]\n"
    "                         [--show FILE.html]\n"
    "       carplay-sim show RECORDING|TRACE|SCENARIO [-o FILE] [--format html|trace-event]\n"
    "       carplay-sim redact RECORDING -o FILE\n"
    "       carplay-sim --help [steps] | --version\n"
    "  no command: the built-in demo session\n"
    "  import: the scenario that plays a recording (CARPLAY_RECORD) back (default stdout)\n"
    "  check: plays it and compares with the recording: \"same\" (exit 0) or the first\n"
    "         divergence (exit 1); a recording it cannot read: exit 2; one cut short:\n"
    "         \"same up to the end of the recording (WHY)\" (exit 3);\n"
    "         --show: the session page with the first divergence marked\n"
    "  show: the session as one HTML page (default), or in the Trace Event format\n"
    "  redact: the recording with serials, Bluetooth addresses and positions replaced\n"
    "  --feed-port: the positioning service's port, also the plug-in's feed port\n"
    "               (default 21002, the product's; 0: a free one)\n"
    "  --hmi: the reference HMI screen beside the session (a display, or xvfb-run -a)\n"
    "  --help steps: every scenario step with its fields, types and values\n"
    "                (the reference docs/scenarios.md holds)\n"
    "  docs: docs/ of the source tree; installed, /usr/share/doc/carplay-sim/docs/\n"
    "        (scenarios.md, simulator.md, qml-api.md) and man carplay-sim\n";

// A bad argument is one line on stderr and exit 2.
int usage(const QString& problem)
{
    // The problem may quote what the user typed, so it is passed as an argument and never as the
    // format string.
    std::fprintf(stderr, "carplay-sim: %s (carplay-sim --help)\n", qPrintable(problem));
    return 2;
}

} // namespace

// Works in a fixed order: read every argument, check the combinations, create the application, set
// the feed port, then hand over to one command. A bad command line therefore ends with exit 2
// before anything is played or written. --help and --version answer as soon as the loop reaches
// them, so later arguments go unchecked.
int main(int argc, char** argv)
{
    // Read before the application exists: --hmi needs a GUI application.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // 0 is a valid time for --at, so options.atMs alone can't show whether the option was given.
    bool atGiven = false;
    bool formatGiven = false;

    QString command, target;
    Options options;
    QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    // Any integer is a valid raw speed, 0 and negative ones included, so only an empty optional
    // can mean "not given".
    std::optional<int> speedRaw;
    bool startGiven = false;
    // Kept optional because 0 is a real choice here (a free port) and differs from leaving the
    // option out.
    std::optional<int> feedPort;
    QString outFile;
    QString format;

    // The scenario check and `--help steps` both need the control object's operations.
    describeControlObject();
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        // Takes the next argument as the option's value and moves `i` past it, so the loop doesn't
        // read it again as an option. It takes the argument as it stands, which is how "-" gets
        // through as a file name. At the end of the list it returns false and leaves `out` alone.
        auto value = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args.at(++i);
            return true;
        };
        QString v;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // "steps" counts only directly after --help; any other word there is ignored and the
            // general help is printed.
            if (i + 1 < args.size() && args.at(i + 1) == QLatin1String("steps")) {
                std::fputs(qPrintable(cpsim::steps::helpText()), stdout);
                return 0;
            }
            std::fputs(kUsage, stdout);
            std::fprintf(stdout, "scenario steps: %s\n", qPrintable(cpsim::steps::stepNames()));
            return 0;
        } else if (a == QLatin1String("--version")) {
            std::printf("carplay-sim %s\n", CARPLAY_VERSION);
            return 0;
        } else if (a == QLatin1String("--trace")) {
            // An empty name is refused because the checks after the loop take an empty traceFile
            // to mean that --trace was not given. The same goes for --data-dir, --show and -o.
            if (!value(options.traceFile) || options.traceFile.isEmpty())
                return usage(QStringLiteral("--trace: needs a file name or -"));
        } else if (a == QLatin1String("--format")) {
            // Accepts the formats of all commands, since the command may come later on the line.
            // Whether format and command fit is checked after the loop.
            if (!value(v) || !QStringList{"text", "jsonl", "html", "trace-event"}.contains(v))
                return usage(QStringLiteral("--format: expected text or jsonl (show: html or trace-event)"));
            format = v;
            options.jsonl = v == QLatin1String("jsonl");
            formatGiven = true;
        } else if (a == QLatin1String("--data-dir")) {
            if (!value(options.dataDir) || options.dataDir.isEmpty())
                return usage(QStringLiteral("--data-dir: needs a directory"));
        } else if (a == QLatin1String("--keep")) {
            options.keep = true;
        } else if (a == QLatin1String("--hmi")) {
            options.hmi = true;
        } else if (a == QLatin1String("--screenshot")) {
            if (!value(options.screenshot) || !options.screenshot.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
                return usage(QStringLiteral("--screenshot: needs a file name ending in .png"));
        } else if (a == QLatin1String("--at")) {
            bool ok = false;
            // `ok` stays false when the value is missing, and toInt() clears it for text that is
            // no number or does not fit an int, so one test covers all three cases.
            options.atMs = value(v) ? v.toInt(&ok) : 0;
            if (!ok || options.atMs < 0)
                return usage(QStringLiteral("--at: needs the milliseconds into the session, 0 or more"));
            atGiven = true;
        } else if (a == QLatin1String("--start")) {
            if (!value(v))
                return usage(QStringLiteral("--start: needs a UTC time such as 2026-01-01T00:00:00Z"));
            start = QDateTime::fromString(v, Qt::ISODate);
            // ISO dates may also come with an offset or with no zone, which Qt reads as local
            // time. Requiring the final Z leaves one meaning for each accepted text.
            if (!start.isValid() || !v.endsWith(QLatin1Char('Z')))
                return usage(QStringLiteral("--start: \"%1\" is not a UTC time such as 2026-01-01T00:00:00Z").arg(v));
            start = start.toUTC();
            startGiven = true;
        } else if (a == QLatin1String("--speed-raw")) {
            bool ok = false;
            const int n = value(v) ? v.toInt(&ok) : 0;
            if (!ok)
                return usage(QStringLiteral("--speed-raw: needs an integer"));
            speedRaw = n;
        } else if (a == QLatin1String("--feed-port")) {
            bool ok = false;
            const int n = value(v) ? v.toInt(&ok) : -1;
            // This range is what makes the later cast to uint16_t lossless.
            if (!ok || n < 0 || n > 65535)
                return usage(QStringLiteral("--feed-port: needs a port number from 0 to 65535"));
            feedPort = n;
        } else if (a == QLatin1String("--show")) {
            if (!value(options.showFile) || options.showFile.isEmpty())
                return usage(QStringLiteral("--show: needs a file name"));
        } else if (a == QLatin1String("-o")) {
            if (!value(outFile) || outFile.isEmpty())
                return usage(QStringLiteral("-o: needs a file name"));
        } else if (a.startsWith(QLatin1String("--"))) {
            // Only words with two dashes end here. An unknown short option such as "-x" is taken
            // for a command or a surplus argument and refused as that.
            return usage(QStringLiteral("%1: unknown option").arg(a));
        } else if (command.isEmpty()) {
            command = a;
            if (command != QLatin1String("run") && command != QLatin1String("replay")
                && command != QLatin1String("import") && command != QLatin1String("check")
                && command != QLatin1String("show") && command != QLatin1String("redact"))
                return usage(QStringLiteral("%1: unknown command").arg(command));
            // The file has to follow its command directly, so other options go before the command
            // or after the file: "--keep run FILE" works, while "run --keep FILE" takes "--keep"
            // as the file.
            if (!value(target))
                return usage(QStringLiteral("%1: needs a file").arg(command));
        } else {
            return usage(QStringLiteral("%1: unexpected argument").arg(a));
        }
    }
    // These checks wait until the loop is over because an option may stand before the command it
    // belongs to.
    if (command != QLatin1String("replay") && (startGiven || speedRaw))
        return usage(QStringLiteral("--start and --speed-raw belong to replay"));
    if ((command == QLatin1String("replay") || command == QLatin1String("import") || command == QLatin1String("check")
         || command == QLatin1String("show") || command == QLatin1String("redact"))
        && options.hmi)
        return usage(QStringLiteral("--hmi belongs to run and the demo"));
    const bool show = command == QLatin1String("show"), redact = command == QLatin1String("redact");
    if (!outFile.isEmpty() && command != QLatin1String("import") && !show && !redact)
        return usage(QStringLiteral("-o belongs to import, show and redact"));
    // An error when exactly one side is true. "show" with html compares true with true and passes;
    // "show" with text, or "run" with html, compares true with false and is refused.
    if (formatGiven && show != (format == QLatin1String("html") || format == QLatin1String("trace-event")))
        return usage(show ? QStringLiteral("--format: show writes html or trace-event")
                          : QStringLiteral("--format: html and trace-event belong to show"));
    if (!options.showFile.isEmpty() && command != QLatin1String("check"))
        return usage(QStringLiteral("--show belongs to check"));
    // The output has to be a named file: neither a missing -o nor "-" is accepted.
    if (redact && (outFile.isEmpty() || outFile == QLatin1String("-")))
        return usage(QStringLiteral("redact: needs -o FILE"));
    // feedPort is tested for having a value, not for being nonzero, so "--feed-port 0" is refused
    // here too.
    if (redact && (!options.traceFile.isEmpty() || !options.dataDir.isEmpty() || feedPort))
        return usage(QStringLiteral("redact runs nothing: it takes only -o"));
    if (command == QLatin1String("import") && (!options.traceFile.isEmpty() || !options.dataDir.isEmpty() || feedPort))
        return usage(QStringLiteral("import runs nothing: it takes only -o"));
    if (!options.hmi && (!options.screenshot.isEmpty() || atGiven))
        return usage(QStringLiteral("--screenshot and --at belong to --hmi"));
    // Passes when both are given or neither is. With --at alone the test is true != false, with
    // --screenshot alone false != true, and both are refused.
    if (options.screenshot.isEmpty() != !atGiven)
        return usage(QStringLiteral("--screenshot FILE.png and --at MS go together"));

    // Lives until main() returns, so it outlasts every command below. It must also exist before
    // bundledDataDir() is called, which asks QCoreApplication for the executable's directory.
    std::unique_ptr<QCoreApplication> app;
    if (options.hmi) {
        QString problem;
        if (!(app = hmiApplication(argc, argv, options, problem)))
            return usage(problem);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    // A replay feeds the analysis itself, so unless told otherwise its idle
    // service stays off the product's port, which a running session may hold.
    const bool replay = command == QLatin1String("replay");
    // A check, like a test, takes a free port unless told: a session may hold the product's.
    const bool check = command == QLatin1String("check") || show;
    // Each event is written out as it happens; none is kept, so a long session stays flat.
    sim::keepEvents(false);
    // An explicit port wins for every command. Without one, replay, check and show pass 0, and run
    // and the demo pass hu::kFeedPort. It is set ahead of the dispatch, so the port is settled
    // before a command starts.
    sim::gpsSetPort(uint16_t(feedPort.value_or(replay || check ? 0 : hu::kFeedPort)));

    // The last argument is true only for an explicit "--format text"; options.jsonl alone could
    // not tell that from no --format at all. The html and trace-event formats were refused above.
    if (replay)
        return replayCapture(target, options, start, speedRaw, formatGiven && !options.jsonl);
    if (command == QLatin1String("import"))
        return importRecordingFile(target, outFile);
    if (command == QLatin1String("check"))
        return checkRecording(target, options);
    // Without --format the comparison is false, which selects the HTML page.
    if (show)
        return showSession(target, outFile, format == QLatin1String("trace-event"), options);
    if (redact)
        return redactRecordingFile(target, outFile);

    // The demo prints its timeline alone; QT_LOGGING_RULES brings the plug-in's debug lines back.
    if (command.isEmpty())
        silencePluginDebug();
    // The demo comes from the bundled data directory even when --data-dir names another one.
    const QString file = command.isEmpty() ? bundledDataDir() + QStringLiteral("/demo.json") : target;
    QString error;
    const std::optional<Scenario> scenario = loadScenario(file, error);
    if (!scenario) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    // Warnings are printed but don't stop the scenario from being played.
    for (const QString& warning : scenario->warnings)
        std::fprintf(stderr, "%s\n", qPrintable(warning));
    return options.hmi ? runHmi(*scenario, options) : runScenario(*scenario, options);
}
