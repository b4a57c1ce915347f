// libFuzzer target: carplay-sim's reading and import of a recording over any
// text. Nothing crashes; a text it refuses gets exactly one line that names
// the file and a line; a recording it takes imports to a scenario that the
// scenario check takes as it stands.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host.h"
#include "recording.h"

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
    compareRecording(*recording, {});
    return 0;
}
