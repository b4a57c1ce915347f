// libFuzzer target: carplay-sim's scenario check over any text. Nothing
// crashes; a text it refuses gets exactly one line that names the file; a
// text it takes holds only what a run can use as it stands.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host.h"
#include "scenario.h"

namespace {

// Aborting makes libFuzzer treat a broken expectation like a crash and keep the input that caused
// it.
[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "fuzz_scenario: %s: %s\n", what, qPrintable(detail));
    std::abort();
}

// Control characters cover newline, carriage return and the zero character; U+2028 and U+2029 have
// categories of their own, so they are tested separately.
bool breaksTheLine(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

// Walks the step tree depth first, rebuilding each label from one-based positions: the first step
// inside the burst of step 2 must be "2.1".
void checkSteps(const std::vector<Step>& steps, const QString& prefix)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const QString label = prefix + QString::number(i + 1);
        if (step.label != label)
            fail("a step labelled out of order", step.label + QStringLiteral(" at ") + label);
        if (step.kind == Step::GpsCapture) {
            if (step.capture.isEmpty())
                fail("a capture step without its capture", label);
            // -1 is the one negative limit accepted; 0 and -2 both fail.
            if (step.chunkLimit == 0 || step.chunkLimit < -1)
                fail("a capture step that sends no chunk", label);
        }
        if (step.kind == Step::Burst && step.burst.empty())
            fail("an empty burst", label);
        // Runs for every kind of step; an empty list ends the recursion.
        checkSteps(step.burst, label + QLatin1Char('.'));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    describeControlObject();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // In the data directory, so the demo's relative capture resolves.
    static const QString path = QStringLiteral(CARPLAY_DATA_DIR "/fuzz.json");
    // The bytes are wrapped without a copy and have no terminating zero, so the parser must keep
    // to the given size.
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QString error;
    const std::optional<Scenario> scenario = parseScenario(path, text, error);
    if (!scenario) {
        if (!error.startsWith(path + QStringLiteral(": ")))
            fail("an error that does not name the file", error);
        for (const QChar c : error)
            if (breaksTheLine(c))
                fail("an error of more than one clean line", error);
        return 0;
    }
    // The error string starts empty for each input, so text here came from the successful parse.
    if (!error.isEmpty())
        fail("an error for a scenario taken", error);
    for (const auto& file : scenario->files) {
        const QString& name = file.first;
        // "../x" is caught by its slash; "." and ".." contain none and need their own comparisons.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0))
            || name == QLatin1String(".") || name == QLatin1String(".."))
            fail("a files name that is not a plain name", name);
    }
    checkSteps(scenario->steps, QString());
    return 0;
}
