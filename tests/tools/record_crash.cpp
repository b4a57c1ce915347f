// Test helper: a host that records and then dies. It starts the plug-in's
// recorder on FILE, records a numbered `call` line every half millisecond
// (a busy session), and at line COUNT dies of SIGNAL: a real fault for
// SIGSEGV, abort() for SIGABRT, the signal sent to itself for the others
// (SIGKILL too); OVERFLOW recurses on the thread that started recording
// until its stack is gone, as a QML binding loop does on the UI thread.
// What the recording then holds is what the car keeps.
//
//   record_crash SIGNAL|OVERFLOW FILE COUNT
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "record/recorder.h"

namespace {

const struct
{
    const char* name;
    int number;
} kSignals[] = {{"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS},   {"SIGILL", SIGILL},  {"SIGFPE", SIGFPE},
                {"SIGABRT", SIGABRT}, {"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}, {"OVERFLOW", 0}};

// Under AddressSanitizer the null store ends the process in the sanitizer's
// report, before any fault: there the signal is sent instead.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kRealFault = false;
#else
constexpr bool kRealFault = true;
#endif

volatile int* g_nowhere = nullptr;
volatile int g_bottom = -1; // never reached: the recursion ends in the overflow

// A frame of a kilobyte a call, each used after the call so none is a tail call.
int deeper(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth == g_bottom)
        return 0;
    return deeper(depth + 1) + frame[0];
}

void die(int sig)
{
    if (sig == 0)
        std::exit(deeper(0));
    if (sig == SIGSEGV && kRealFault)
        *g_nowhere = 1;
    else if (sig == SIGABRT)
        std::abort();
    std::raise(sig);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int sig = -1;
    for (const auto& s : kSignals)
        if (argc == 4 && std::strcmp(argv[1], s.name) == 0)
            sig = s.number;
    if (sig < 0) {
        std::fprintf(stderr, "usage: record_crash SIGSEGV|SIGBUS|SIGILL|SIGFPE|SIGABRT|SIGTERM|SIGKILL|OVERFLOW FILE COUNT\n");
        return 2;
    }
    cp::rec::Settings settings;
    settings.file = argv[2];
    if (!cp::rec::start(settings))
        return 2;
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        cp::rec::Line line(jsonl::record::Kind::Call);
        line.key("api").text("usleep").key("args").beginArray().number(i).endArray();
        line.send();
        const timespec half{0, 500000};
        nanosleep(&half, nullptr);
    }
    die(sig);
    return 0;
}
