// libFuzzer target: carplay-sim's reading and import of a recording over any
// text. Nothing crashes; a text it refuses gets exactly one line that names
// the file and a line; a recording it takes imports to a scenario that the
// scenario check takes as it stands. What the viewing read takes, the page,
// the trace events (JSON) and the redacted copy (read again, and imported
// where the original was) are made of.
#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host.h"
#include "recording.h"
#include "redact.h"
#include "show.h"

namespace {

[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "fuzz_recording: %s: %s\n", what, qPrintable(detail));
    std::abort();
}

void checkRefusal(const QString& path, const QString& error)
{
    if (!error.startsWith(path + QStringLiteral(": line ")))
        fail("an error that does not name the file and the line", error);
    for (const QChar c : error)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            fail("an error of more than one clean line", error);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    describeControlObject();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = QStringLiteral("/recordings/fuzz.jsonl");
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QString error;
    std::optional<QByteArray> copy;
    if (const std::optional<Recording> viewed = parseRecording(path, text, error, Reading::Viewing)) {
        cpsim::show::sessionPage(cpsim::view::sessionOf(*viewed));
        QJsonParseError parse;
        QJsonDocument::fromJson(cpsim::show::traceEvents(*viewed), &parse);
        if (parse.error != QJsonParseError::NoError)
            fail("trace events that are not JSON", parse.errorString());
        copy = cpsim::redact::redactRecording(*viewed).text;
        if (!parseRecording(path, *copy, error, Reading::Viewing))
            fail("a redacted copy it cannot read again", error);
    }
    const std::optional<Recording> recording = parseRecording(path, text, error);
    if (!recording) {
        checkRefusal(path, error);
        return 0;
    }
    const std::optional<QByteArray> scenario = importRecording(*recording, error);
    if (!scenario) {
        checkRefusal(path, error);
        return 0;
    }
    if (!parseScenario(path, *scenario, error))
        fail("an imported scenario the check refuses", error);
    const std::optional<Recording> redacted = copy ? parseRecording(path, *copy, error) : std::nullopt;
    if (!redacted || !importRecording(*redacted, error))
        fail("a recording whose redacted copy does not import", error);
    compareRecording(*recording, {});
    return 0;
}
