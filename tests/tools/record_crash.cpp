// Test helper: a host that records and then dies. It starts the plug-in's
// recorder on FILE, records a numbered `call` line every half millisecond
// (a busy session), and at line COUNT dies of SIGNAL: a real fault for
// SIGSEGV, abort() for SIGABRT, the signal sent to itself for the others
// (SIGKILL too); OVERFLOW recurses on the thread that started recording
// until its stack is gone, as a QML binding loop does on the UI thread.
// What the recording then holds is what the car keeps.
//
// HOST, when given, is what the host does with SIGNAL's disposition itself
// once a quarter of the lines are recorded (after recording started):
// "handler" installs a plain handler of its own (for SIGTERM it asks the
// host to quit, which then ends normally; for the others the default action
// follows it), "siginfo" an SA_SIGINFO one that runs the disposition it
// replaced after it, as a crash reporter does, "oneshot" a plain
// SA_RESETHAND one that returns, "default" puts SIG_DFL, "ignore" SIG_IGN,
// and "restore" installs the plain handler and later puts back what that
// replaced. The host's handlers say "host handled SIGNAL with its mask" on
// stderr ("with its mask" while the signal in their mask is blocked). The
// host dies only once the recorder had its look: its handler back in front
// of the host's, or (for SIG_IGN) two writes after the change. Before it
// dies it says "recorded N lines" on stderr.
//
//   record_crash SIGNAL|OVERFLOW FILE COUNT [HOST]
#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <string>
#include <unistd.h>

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

// ---- the host's own dispositions ----

struct sigaction g_replaced{}; // what the host's install replaced

void say(int sig)
{
    const char* name = sig == SIGTERM ? "SIGTERM" : "another signal";
    for (const auto& s : kSignals)
        if (s.number == sig)
            name = s.name;
    char text[64] = "host handled ";
    std::strncat(text, name, 20);
    // Its handlers block SIGUSR2 while they run, as their mask says.
    sigset_t blocked;
    if (::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, SIGUSR2) == 1)
        std::strcat(text, " with its mask");
    std::strcat(text, "\n");
    (void)!::write(2, text, std::strlen(text));
}

void hostHandler(int sig)
{
    say(sig);
    if (sig == SIGTERM)
        return; // the host quits: main returns
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void hostSiginfo(int sig, siginfo_t* info, void* context)
{
    say(sig);
    if (g_replaced.sa_flags & SA_SIGINFO) {
        g_replaced.sa_sigaction(sig, info, context);
    } else if (g_replaced.sa_handler != SIG_DFL && g_replaced.sa_handler != SIG_IGN) {
        g_replaced.sa_handler(sig);
    } else {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
}

void hostOneShot(int sig)
{
    say(sig);
}

struct Host
{
    std::string mode;
    int sig = 0;
    struct sigaction mine{};
    int phase = 0; // 0 before the install, 1 installed, 2 done
    int installedAt = -1, seenAt = -1;

    bool install()
    {
        sigemptyset(&mine.sa_mask);
        sigaddset(&mine.sa_mask, SIGUSR2);
        if (mode == "handler" || mode == "restore") {
            mine.sa_handler = hostHandler;
        } else if (mode == "siginfo") {
            mine.sa_sigaction = hostSiginfo;
            mine.sa_flags = SA_SIGINFO;
        } else if (mode == "oneshot") {
            mine.sa_handler = hostOneShot;
            mine.sa_flags = SA_RESETHAND;
        } else if (mode == "default") {
            mine.sa_handler = SIG_DFL;
        } else if (mode == "ignore") {
            mine.sa_handler = SIG_IGN;
        } else {
            return false;
        }
        return ::sigaction(sig, &mine, &g_replaced) == 0;
    }

    // The host's own disposition no longer stands for the signal.
    bool replaced() const
    {
        struct sigaction now{};
        ::sigaction(sig, nullptr, &now);
        if (mine.sa_flags & SA_SIGINFO)
            return !(now.sa_flags & SA_SIGINFO) || now.sa_sigaction != mine.sa_sigaction;
        return (now.sa_flags & SA_SIGINFO) || now.sa_handler != mine.sa_handler;
    }

    static bool written(int line)
    {
        std::ifstream in(cp::rec::recordingFile());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return text.find("\"args\":[" + std::to_string(line) + "]}") != std::string::npos;
    }

    // Before line `line` is recorded; true once the host may die.
    bool step(int line, int count)
    {
        if (mode.empty())
            return true;
        if (phase == 0 && line == count / 4) {
            if (!install()) {
                std::fprintf(stderr, "record_crash: no such host: %s\n", mode.c_str());
                std::exit(2);
            }
            phase = 1;
            installedAt = line;
        }
        if (phase != 1)
            return phase == 2;
        if (mode == "ignore") {
            // The line after the change written, then one recorded once that one was: the writer
            // looked after the write of the first.
            if (seenAt < 0 && written(installedAt))
                seenAt = line;
            if (seenAt >= 0 && line > seenAt && written(seenAt))
                phase = 2;
        } else if (replaced()) {
            if (mode == "restore")
                ::sigaction(sig, &g_replaced, nullptr);
            phase = 2;
        }
        return phase == 2;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int sig = -1;
    for (const auto& s : kSignals)
        if ((argc == 4 || argc == 5) && std::strcmp(argv[1], s.name) == 0)
            sig = s.number;
    if (sig < 0) {
        std::fprintf(stderr, "usage: record_crash SIGSEGV|SIGBUS|SIGILL|SIGFPE|SIGABRT|SIGTERM|SIGKILL|OVERFLOW FILE COUNT "
                             "[handler|siginfo|oneshot|default|ignore|restore]\n");
        return 2;
    }
    cp::rec::Settings settings;
    settings.file = argv[2];
    if (!cp::rec::start(settings))
        return 2;
    const int count = std::atoi(argv[3]);
    Host host;
    host.mode = argc == 5 ? argv[4] : "";
    host.sig = sig;
    const auto began = std::chrono::steady_clock::now();
    int i = 0;
    for (bool ready = false; i < count || !ready; ++i) {
        ready = host.step(i, count);
        if (!ready && std::chrono::steady_clock::now() - began > std::chrono::seconds(30)) {
            std::fprintf(stderr, "record_crash: the recorder had no look at the host's %s in 30 s\n", host.mode.c_str());
            return 3;
        }
        cp::rec::Line line(jsonl::record::Kind::Call);
        line.key("api").text("usleep").key("args").beginArray().number(i).endArray();
        line.send();
        const timespec half{0, 500000};
        nanosleep(&half, nullptr);
    }
    std::fprintf(stderr, "recorded %d lines\n", i);
    die(sig);
    return 0;
}
