#include "record/recorder.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <atomic>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <csignal>
#include <ctime>
#include <sys/prctl.h>
#include <algorithm>
#include <array>
#include <dirent.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <utility>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "core/cp_log.h"
#include "hu_fixed.h"
#include "json_string.h"
#include "record_format.h"
#include "thread_name.h"
#include "hu_os.h"

// The path every recorded line takes on the thread that records it, kept
// together in the library's hot text: the first line after a pause pays for
// each cold page it touches (about 180 ns a page after 50 ms here).
#define CP_REC_HOT __attribute__((hot))

namespace cp::rec {

namespace detail {
std::atomic<bool> g_active{false};
}

namespace {

// Bytes held for the writer at most, in one ring allocated at the start so
// that a fatal signal's handler writes it out without allocating; beyond
// (or past the line count), a line is dropped and counted.
constexpr size_t kQueueBytes = 2u << 20;
// Room always kept under the cap for the last line (the longest end line).
constexpr size_t kEndReserve = 192;
// After a write the writer looks at the queue every period for its linger
// time (Settings::linger), so a line reaches the file within a period (plus
// the write) and the lines of a session, which come every second at least,
// never pay for waking it: waking a sleeping thread is a system call on the
// recording thread (17-29 us measured on a virtual machine). Past the linger
// it sleeps until the next line wakes it, and lets the lines of a period
// gather before it writes, so a burst costs one write; an idle session wakes
// it never.
constexpr auto kGatherPeriod = std::chrono::milliseconds(10);
// Written lines reach the disk at least this often: ignition off is a power cut.
constexpr auto kSyncPeriod = std::chrono::seconds(2);

// What every line touches comes first, in two cache lines that never
// straddle a page: the first line after a pause pays for each cold one.
struct alignas(128) Recorder
{
    std::mutex mutex; // the queue lock: a leaf
    // Bytes of lines put into the ring and taken out of it, ever: the ring
    // holds [tail, head). Stored under the queue lock, read by the handler.
    std::atomic<uint64_t> head{0};
    std::atomic<uint64_t> tail{0};
    size_t queuedLines = 0;
    uint64_t acceptedLines = 0;
    char* ring = nullptr; // kQueueBytes, never freed: the signal handler may read it until the end
    size_t queueLines = 4096;
    std::chrono::steady_clock::time_point start;
    pthread_t qtThread{};
    std::atomic<uint32_t> namesVersion{0}; // changed after a name changes: the threads' last handles are looked up again
    bool open = false;     // lines are taken
    bool idle = false;     // the writer waits for a line: the next one wakes it
    bool holdWriter = false;
    std::atomic<bool> loadWritten{false};
    // A fatal signal takes the file over: the writer makes no write after
    // it sees this, and the handler waits for the one in progress.
    std::atomic<bool> signalled{false};

    std::condition_variable wake;
    bool stopping = false; // the writer ends after the queue
    std::chrono::milliseconds linger{0};
    std::atomic<uint64_t> dropped{0};
    // The first line missing, as a line number of the file, and why ("queue",
    // "cap", "disk"): the end line says from where the recording is no longer whole.
    std::atomic<uint64_t> firstMissing{0};
    std::atomic<const char*> cause{nullptr};
    std::thread writer;

    // The writer's own, apart from the start, the finish and a fatal signal.
    int fd = -1;
    size_t cap = 0;
    size_t diskBytes = 0; // a simulated disk's size (tests), 0: none
    size_t written = 0;
    uint64_t linesWritten = 0;
    std::vector<size_t> lineStarts; // offsets of the last lines written, to make room for the end
    std::atomic<bool> writing{false};
    std::atomic<bool> ended{false}; // the handler wrote the end line

    std::mutex loadMutex;
    std::mutex finishMutex; // one finish at a time: the host's unload and the exit may race

    std::string file; // the session's own file, as opened

    std::mutex namesMutex; // the names lock: a leaf
    std::unordered_map<const void*, std::string> names;
    int devices = 0;
};

CP_REC_HOT Recorder& rec()
{
    static Recorder* r = new Recorder; // outlives static destruction: plug-in threads may record until exit
    return *r;
}

thread_local const char* t_role = nullptr;
thread_local char t_name[20] = {0};
thread_local bool t_writer = false; // the recorder's own writer thread
// The last handle the thread recorded and its name, saving the names lock and
// the look-up (and the cold pages they touch) while a thread records one device.
struct LastHandle
{
    const void* object = nullptr;
    uint32_t version = 0;
    uint8_t size = 0;
    char name[16];
};
thread_local LastHandle t_lastHandle;

CP_REC_HOT const char* threadRole()
{
    if (t_role)
        return t_role;
    if (pthread_equal(pthread_self(), rec().qtThread))
        return jsonl::thread::kQt;
    if (t_name[0])
        return t_name;
    char own[16] = {0};
    pthread_getname_np(pthread_self(), own, sizeof own);
    std::snprintf(t_name, sizeof t_name, "%s", jsonl::thread::ofThread(own));
    return t_name;
}

template <class Out>
CP_REC_HOT void appendInteger(Out& out, long long value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, size_t(end - digits));
}

template <class Out>
CP_REC_HOT void appendJsonStringTo(Out& out, const char* bytes, size_t length)
{
    if (jsonl::appendUtf8(out, reinterpret_cast<const unsigned char*>(bytes), length, false))
        return;
    // As the trace reads it: each bad sequence a replacement character.
    const QByteArray repaired = QString::fromUtf8(bytes, int(length)).toUtf8();
    jsonl::appendUtf8(out, reinterpret_cast<const unsigned char*>(repaired.constData()), size_t(repaired.size()),
                            false);
}

// Nanoseconds since the recording started, on the clock the start was taken
// from (steady_clock's). Async-signal-safe.
CP_REC_HOT int64_t sinceStart(const Recorder& r)
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec
         - std::chrono::duration_cast<std::chrono::nanoseconds>(r.start.time_since_epoch()).count();
}

void noteMissing(Recorder& r, uint64_t line, const char* why)
{
    uint64_t none = 0;
    if (r.firstMissing.compare_exchange_strong(none, line))
        r.cause.store(why);
    else if (line < none)
        r.firstMissing.store(line);
}

// The ring's byte at `at`, counted as head and tail count.
char ringByte(const Recorder& r, uint64_t at)
{
    return r.ring[at % kQueueBytes];
}

// Calls f(p, n) for the ring's [from, from + n) as one or two spans.
template <class F>
void forSpans(const Recorder& r, uint64_t from, size_t n, F f)
{
    const size_t at = size_t(from % kQueueBytes);
    const size_t first = std::min(n, kQueueBytes - at);
    if (first)
        f(r.ring + at, first);
    if (n > first)
        f(r.ring, n - first);
}

size_t countLines(const Recorder& r, uint64_t from, size_t n)
{
    size_t lines = 0;
    forSpans(r, from, n, [&](const char* p, size_t k) {
        for (const char* end = p + k; (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))); ++p)
            ++lines;
    });
    return lines;
}

// The length of the whole lines at the start of [from, from + n).
size_t wholeLines(const Recorder& r, uint64_t from, size_t n)
{
    while (n > 0 && ringByte(r, from + n - 1) != '\n')
        --n;
    return n;
}

// Writes the whole lines of the ring's [from, from + n) (n ends a line),
// as many as the disk takes; a partial write is cut back to its last whole
// line, so the file never holds half a line. Async-signal-safe: the fatal
// signal's handler writes with it too. Returns the bytes that stay.
size_t writeRange(Recorder& r, uint64_t from, size_t n)
{
    size_t done = 0;
    const size_t room = r.diskBytes ? (r.diskBytes > r.written ? r.diskBytes - r.written : 0) : n;
    const size_t want = std::min(n, room);
    while (done < want) {
        iovec parts[2];
        int count = 0;
        forSpans(r, from + done, want - done, [&](const char* p, size_t k) {
            parts[count].iov_base = const_cast<char*>(p);
            parts[count++].iov_len = k;
        });
        const ssize_t k = ::writev(r.fd, parts, count);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            break;
        done += size_t(k);
    }
    const size_t whole = wholeLines(r, from, done);
    // Where each line that stays begins, the last few kept.
    size_t lineStart = r.written, scanned = 0;
    forSpans(r, from, whole, [&](const char* p, size_t k) {
        for (const char *q = p, *end = p + k; (q = static_cast<const char*>(std::memchr(q, '\n', size_t(end - q)))); ++q) {
            if (r.lineStarts.size() == r.lineStarts.capacity())
                r.lineStarts.erase(r.lineStarts.begin()); // no allocation: the capacity is kept
            r.lineStarts.push_back(lineStart);
            lineStart = r.written + scanned + size_t(q - p) + 1;
            ++r.linesWritten;
        }
        scanned += k;
    });
    if (whole < done && ::ftruncate(r.fd, off_t(r.written + whole)) == 0)
        ::lseek(r.fd, off_t(r.written + whole), SEEK_SET);
    r.written += whole;
    return whole;
}

// Writes the ring's [from, to) under the cap; lines that do not fit or
// cannot be written are counted as dropped.
void writeOut(Recorder& r, uint64_t from, uint64_t to, size_t reserve)
{
    const size_t n = size_t(to - from);
    size_t fits = n;
    if (r.written + n + reserve > r.cap)
        fits = wholeLines(r, from, r.cap > r.written + reserve ? r.cap - r.written - reserve : 0);
    const size_t kept = fits ? writeRange(r, from, fits) : 0;
    if (kept < n) {
        noteMissing(r, r.linesWritten + 1, kept < fits ? jsonl::record::kCauseDisk : jsonl::record::kCauseCap);
        r.dropped.fetch_add(countLines(r, from + kept, n - kept));
    }
}

// Writes `text`, the last line, through the ring's free space at its head.
bool writeLast(Recorder& r, const char* text, size_t n)
{
    if (r.written + n > r.cap)
        return false;
    const uint64_t at = r.head.load();
    size_t off = 0;
    forSpans(r, at, n, [&](const char* p, size_t k) {
        std::memcpy(const_cast<char*>(p), text + off, k);
        off += k;
    });
    return writeRange(r, at, n) == n;
}

void keepSignalHandlers();

void writerLoop()
{
    pthread_setname_np(pthread_self(), "cp-record");
    t_writer = true;
    Recorder& r = rec();
    auto lastSync = std::chrono::steady_clock::now();
    auto lastWrite = lastSync;
    bool unsynced = false;
    bool gathered = false; // the queue had a period to fill
    std::unique_lock<std::mutex> lock(r.mutex);
    for (;;) {
        if (!r.stopping && (r.holdWriter || r.head == r.tail)) {
            const auto now = std::chrono::steady_clock::now();
            if (unsynced && now >= lastSync + kSyncPeriod) {
                lock.unlock();
                if (!r.signalled)
                    ::fdatasync(r.fd);
                lock.lock();
                unsynced = false;
                lastSync = now;
                continue;
            }
            if (now < lastWrite + r.linger) {
                // Lines that keep coming are taken every period: none pays for waking the writer.
                // A plain sleep, not the condition's timed wait (a third of the instructions);
                // the finish waits for it, a period at most.
                lock.unlock();
                const timespec period{0, std::chrono::nanoseconds(kGatherPeriod).count()};
                ::nanosleep(&period, nullptr);
                lock.lock();
                gathered = true;
                continue;
            }
            // Idle: sleep until a line wakes it, or until the written ones are due on the disk.
            gathered = false;
            r.idle = true;
            if (unsynced)
                r.wake.wait_until(lock, lastSync + kSyncPeriod);
            else
                r.wake.wait(lock);
            r.idle = false;
            continue;
        }
        if (!r.stopping && !gathered)
            r.wake.wait_for(lock, kGatherPeriod, [&] { return r.stopping; });
        gathered = false;
        const uint64_t from = r.tail, to = r.head;
        r.queuedLines = 0;
        const bool stopping = r.stopping;
        lock.unlock();
        r.writing = true;
        if (!r.signalled) {
            writeOut(r, from, to, kEndReserve);
            r.tail = to;
        }
        r.writing = false;
        if (r.ended)
            return; // the handler wrote the end and owns the file
        keepSignalHandlers();
        const auto now = std::chrono::steady_clock::now();
        lastWrite = now;
        unsynced = true;
        if (now >= lastSync + kSyncPeriod && !r.signalled) {
            ::fdatasync(r.fd);
            unsynced = false;
            lastSync = now;
        }
        lock.lock();
        if ((stopping && r.head == r.tail) || r.ended)
            break;
    }
    lock.unlock();
    if (r.ended)
        return;
    // The count is the last line, even on a full disk: older lines give way to it.
    for (;;) {
        Line end(jsonl::record::Kind::End);
        end.key(jsonl::record::kEndDropped).number((long long)r.dropped.load());
        if (const uint64_t from = r.firstMissing.load())
            end.key(jsonl::record::kEndFrom)
                .number((long long)std::min<uint64_t>(from, r.linesWritten + 1))
                .key(jsonl::record::kEndCause)
                .text(r.cause.load());
        const std::string text = end.take();
        if (writeLast(r, text.data(), text.size()) || r.lineStarts.size() < 3)
            break;
        r.written = r.lineStarts.back();
        r.lineStarts.pop_back();
        --r.linesWritten;
        if (::ftruncate(r.fd, off_t(r.written)) != 0)
            break;
        ::lseek(r.fd, off_t(r.written), SEEK_SET);
        noteMissing(r, r.linesWritten + 1, jsonl::record::kCauseDisk);
        r.dropped.fetch_add(1);
    }
    ::fdatasync(r.fd);
    ::close(r.fd);
    r.fd = -1;
}

// The configuration files are not read here: what the store answers is
// recorded with its calls.
void writeLoadLine()
{
    Line load(jsonl::record::Kind::Load);
    load.key("bt_option_xml").raw(fileJson(hu_path(hu::kBtOptionFile)));
    load.send();
}

// ---- a fatal signal ----

constexpr int kCaught[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTERM};
std::atomic<bool> g_handling{false};
std::atomic<bool> g_handled{false};

// What the handler runs after the queue is written out: the disposition it
// was installed over. It has kEntries entry points, each with a disposition
// of its own per signal, written once before that entry is first installed
// and never again, so a handler on any thread reads it without a lock. A
// host that puts back what its own install replaced (one of the entries)
// thus gets that entry's disposition back too, not the handler it removed.
constexpr int kEntries = 8;
struct Chain
{
    struct sigaction previous[kEntries];
    std::atomic<int> used{0}; // stored (released) after previous[used - 1] is written
};
Chain g_chains[std::size(kCaught)];
const struct sigaction kDefault{}; // SIG_DFL

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "SIGTERM";
    }
}

// Appending without allocating, as a signal handler must.
struct Text
{
    char data[256];
    size_t size = 0;
    void add(const char* p)
    {
        while (*p && size < sizeof data)
            data[size++] = *p++;
    }
    void add(uint64_t v)
    {
        char digits[24];
        int n = 0;
        do
            digits[n++] = char('0' + v % 10);
        while ((v /= 10) && n < 24);
        while (n && size < sizeof data)
            data[size++] = digits[--n];
    }
    void key(const char* name) // ,"name":
    {
        add(",\"");
        add(name);
        add("\":");
    }
    void quoted(const char* text) // one of the format's own names
    {
        add("\"");
        add(text);
        add("\"");
    }
    void addName(const char* p) // a thread's name in quotes; anything but plain ASCII as '?'
    {
        add("\"");
        for (; *p && size < sizeof data; ++p)
            data[size++] = (*p >= 0x20 && *p < 0x7f && *p != '"' && *p != '\\') ? *p : '?';
        add("\"");
    }
};

// What threadRole() says, without what a handler may not call.
void addRole(Text& line)
{
    char own[17] = {0};
    const char* name = t_role                                       ? t_role
                     : pthread_equal(pthread_self(), rec().qtThread) ? jsonl::thread::kQt
                     : t_name[0]                                     ? t_name
                                                                     : own;
    if (name == own) {
        ::prctl(PR_GET_NAME, own, 0, 0, 0);
        name = jsonl::thread::ofThread(own);
    }
    line.addName(name);
}

// Writes the queue out with async-signal-safe calls from the ring that holds
// it, and with `end` the end line naming the signal.
void writeOutOnSignal(int sig, bool end)
{
    Recorder& r = rec();
    if (r.fd < 0 || r.ended)
        return;
    r.signalled = true;
    // The writer's write in progress ends first (unless the writer is the thread that faulted).
    for (int i = 0; !t_writer && r.writing && i < 1000; ++i) {
        const timespec ms{0, 1000000};
        ::nanosleep(&ms, nullptr);
    }
    const uint64_t from = r.tail.load(), to = r.head.load(std::memory_order_acquire);
    writeOut(r, from, to, kEndReserve);
    r.tail = to;
    if (end) {
        const int64_t ns = sinceStart(r);
        const uint64_t tenths = ns > 0 ? uint64_t(ns + 50000) / 100000 : 0;
        Text line;
        line.add("{\"t\":");
        line.add(tenths / 10);
        line.add(".");
        line.add(tenths % 10);
        line.add(",\"thread\":");
        addRole(line);
        line.key("kind");
        line.quoted(jsonl::record::name(jsonl::record::Kind::End));
        line.key(jsonl::record::kEndDropped);
        line.add(r.dropped.load());
        if (const uint64_t missing = r.firstMissing.load()) {
            line.key(jsonl::record::kEndFrom);
            line.add(std::min<uint64_t>(missing, r.linesWritten + 1));
            line.key(jsonl::record::kEndCause);
            line.quoted(r.cause.load());
        }
        line.key(jsonl::record::kEndSignal);
        line.quoted(signalName(sig));
        line.add("}\n");
        if (r.written + line.size <= r.cap) {
            size_t done = 0;
            while (done < line.size) {
                const ssize_t k = ::write(r.fd, line.data + done, line.size - done);
                if (k < 0 && errno == EINTR)
                    continue;
                if (k <= 0)
                    break;
                done += size_t(k);
            }
        }
        r.ended = true; // no line after it; the writer leaves the file alone
        detail::g_active.store(false, std::memory_order_relaxed);
    }
    ::fdatasync(r.fd);
    if (!end)
        r.signalled = false; // the host's own handler lets the session go on
}

Chain& chainOf(int sig)
{
    size_t i = 0;
    while (i + 1 < std::size(kCaught) && kCaught[i] != sig)
        ++i;
    return g_chains[i];
}

void onSignal(int entry, int sig, siginfo_t* info, void* context)
{
    const int saved = errno;
    const Chain& chain = chainOf(sig);
    const struct sigaction& before = entry < chain.used.load(std::memory_order_acquire) ? chain.previous[entry] : kDefault;
    const bool byDefault = !(before.sa_flags & SA_SIGINFO) && (before.sa_handler == SIG_DFL || before.sa_handler == SIG_IGN);
    if (!g_handling.exchange(true)) {
        // A fatal signal ends the session; SIGTERM does when the host has no handler of its own.
        writeOutOnSignal(sig, sig != SIGTERM || byDefault);
        g_handled = true;
        g_handling = false;
    } else {
        // Another thread writes the queue out: its end line first.
        for (int i = 0; !g_handled && i < 2000; ++i) {
            const timespec ms{0, 1000000};
            ::nanosleep(&ms, nullptr);
        }
    }
    struct sigaction plain{};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    if (!byDefault) {
        // As the kernel runs the host's handler: with its mask, and once only
        // when it asked for that (or a fault it returns from comes back here for ever).
        ::pthread_sigmask(SIG_BLOCK, &before.sa_mask, nullptr);
        if (before.sa_flags & SA_RESETHAND)
            ::sigaction(sig, &plain, nullptr);
    }
    errno = saved;
    if (before.sa_flags & SA_SIGINFO) {
        before.sa_sigaction(sig, info, context);
    } else if (!byDefault) {
        before.sa_handler(sig);
    } else {
        // As without the recorder: the default action, once this handler returns.
        ::sigaction(sig, &plain, nullptr);
        ::raise(sig);
    }
}

template <int E>
void onSignalAt(int sig, siginfo_t* info, void* context)
{
    onSignal(E, sig, info, context);
}

template <int... E>
constexpr std::array<void (*)(int, siginfo_t*, void*), sizeof...(E)> entryPoints(std::integer_sequence<int, E...>)
{
    return {onSignalAt<E>...};
}
constexpr auto kEntry = entryPoints(std::make_integer_sequence<int, kEntries>());

// Which of the handler's entries `action` is, or -1.
int entryOf(const struct sigaction& action)
{
    for (int e = 0; e < kEntries && (action.sa_flags & SA_SIGINFO); ++e)
        if (action.sa_sigaction == kEntry[size_t(e)])
            return e;
    return -1;
}

bool ignores(const struct sigaction& action)
{
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

bool sameAction(const struct sigaction& a, const struct sigaction& b)
{
    if (entryOf(a) >= 0 || entryOf(b) >= 0)
        return entryOf(a) == entryOf(b);
    if (a.sa_flags != b.sa_flags
        || ((a.sa_flags & SA_SIGINFO) ? a.sa_sigaction != b.sa_sigaction : a.sa_handler != b.sa_handler))
        return false;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&a.sa_mask, sig) != sigismember(&b.sa_mask, sig))
            return false;
    return true;
}

struct sigaction entryAction(int entry)
{
    struct sigaction ours{};
    ours.sa_sigaction = kEntry[size_t(entry)];
    // On the alternate stack where the thread has one.
    ours.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    return ours;
}

// The entry that runs `host` after the queue: one that already does, else a
// new one; -1 when every entry is taken.
int entryFor(Chain& chain, const struct sigaction& host)
{
    const int used = chain.used.load(std::memory_order_relaxed);
    for (int e = 0; e < used; ++e)
        if (sameAction(chain.previous[e], host))
            return e;
    if (used == kEntries)
        return -1;
    chain.previous[used] = host;
    chain.used.store(used + 1, std::memory_order_release);
    return used;
}

// Puts the recorder's handler in front of what stands for kCaught[i]: a
// handler of the host's or the default action is what it runs after the
// queue; a signal the host ignores stays ignored (also for the programs it
// starts), and one of the entries stays as it is. Each install returns what
// it replaced, so a disposition a host put in place between the look and the
// install is chained to or put back, never lost.
void keepHandler(size_t i)
{
    const int sig = kCaught[i];
    struct sigaction standing{};
    if (::sigaction(sig, nullptr, &standing) != 0)
        return;
    struct sigaction honour = standing; // the disposition to run after ours, or to leave in place
    for (int tries = 0; tries < 4; ++tries) {
        const int entry = entryOf(honour) >= 0 || ignores(honour) ? -1 : entryFor(g_chains[i], honour);
        if (entry < 0 && tries == 0)
            return; // also when no entry is left: the host's handler stays in front, as without the recorder
        const struct sigaction put = entry >= 0 ? entryAction(entry) : honour;
        struct sigaction replaced{};
        if (::sigaction(sig, &put, &replaced) != 0 || sameAction(replaced, standing))
            return;
        standing = put;
        honour = replaced;
    }
}

// A stack overflow leaves the handler no stack of the thread's own: the
// thread that starts recording (the host's UI thread, where QML recursion
// happens) gets an alternate one, unless the host gave it its own. Never
// freed: a handler may run on it until the exit.
void giveThisThreadASignalStack()
{
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return;
    const long least = ::sysconf(_SC_MINSIGSTKSZ);
    // Room for the queue's write-out and the host's own handler after it.
    const size_t size = std::max<size_t>(size_t(128) << 10, least > 0 ? size_t(least) * 4 : 0);
    stack_t ours{};
    ours.ss_sp = new char[size];
    ours.ss_size = size;
    if (::sigaltstack(&ours, nullptr) != 0)
        delete[] static_cast<char*>(ours.ss_sp);
}

void catchFatalSignals()
{
    giveThisThreadASignalStack();
    for (size_t i = 0; i < std::size(kCaught); ++i)
        keepHandler(i);
}

// A host that installs a handler of its own after recording started gets
// the recorder's back in front of it at the writer's next write (a signal
// before then finds the host's alone, as without the recorder). The writer
// looks only when it wrote: it never wakes for it.
void keepSignalHandlers()
{
    if (g_handling || rec().signalled)
        return;
    for (size_t i = 0; i < std::size(kCaught); ++i)
        keepHandler(i);
}

// The recorder's own failures, on the plug-in's error line.
void recorderError(const char* operation, const char* detail)
{
    const std::string text = std::string("@KVR**cp::rec::") + operation + "*" + detail + "*";
    writeErrorLine(text.c_str());
}

void finishAtExit()
{
    finish();
}

// ---- the session's own file ----

// What stands at a path that is not a new regular file, or empty.
std::string notNew(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return "a symbolic link";
    if (S_ISFIFO(info.st_mode))
        return "a FIFO";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return "a device";
    if (S_ISREG(info.st_mode) && info.st_nlink > 1)
        return "a hard link";
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return "not a regular file";
    return std::string();
}

// A session file of a directory: "carplay-record-" the session's number (six
// digits at least) "-" UTC start time "-" pid ".jsonl". The number is one past
// the highest in the directory, so the names sort in the order the sessions
// began even where the wall clock steps back (a head unit booting at a
// default date until GNSS sets it). Names from before the number have none
// (there a second session of the process within one second took "-1", "-2",
// ... before ".jsonl"); a name taken meanwhile still gives the next of those.
constexpr char kSessionPrefix[] = "carplay-record-";
constexpr char kSessionSuffix[] = ".jsonl";
constexpr size_t kStartLength = sizeof "YYYYMMDDTHHMMSSZ" - 1;
constexpr size_t kNumberDigits = 18; // at most: past it, not a number of ours

bool isSessionName(const char* name)
{
    const size_t n = std::strlen(name), p = sizeof kSessionPrefix - 1, x = sizeof kSessionSuffix - 1;
    return n > p + x && std::strncmp(name, kSessionPrefix, p) == 0 && std::strcmp(name + n - x, kSessionSuffix) == 0;
}

struct SessionFile
{
    std::string name;
    size_t bytes = 0;
    bool numbered = false;     // the name begins with the session's number
    uint64_t session = 0;      // that number
    std::string started; // the start time of the name, to the second
    unsigned long number = 0; // "-K" after the pid, 0 without
    timespec modified{};
};

SessionFile sessionFile(const char* name, const struct stat& info)
{
    SessionFile f;
    f.name = name;
    f.bytes = size_t(info.st_size);
    f.modified = info.st_mtim;
    const size_t p = sizeof kSessionPrefix - 1;
    std::string rest = f.name.substr(p, f.name.size() - p - (sizeof kSessionSuffix - 1));
    // "N-" before the time: a start time has no '-' within its first digits.
    const size_t digits = rest.find_first_not_of("0123456789");
    if (digits > 0 && digits <= kNumberDigits && rest[digits] == '-') {
        f.numbered = true;
        f.session = std::strtoull(rest.c_str(), nullptr, 10);
        rest.erase(0, digits + 1);
    }
    f.started = rest.substr(0, kStartLength);
    // "...Z-PID-K": the number is the second run of digits after the time.
    const size_t pid = rest.find('-', kStartLength), k = pid == std::string::npos ? pid : rest.find('-', pid + 1);
    if (k != std::string::npos && k + 1 < rest.size()
        && rest.find_first_not_of("0123456789", k + 1) == std::string::npos && k - pid > 1)
        f.number = std::strtoul(rest.c_str() + k + 1, nullptr, 10);
    return f;
}

// Older first: by the session's number, names without one before those with
// one; among those without, by the start time of the name, and within one
// second (where the names' order says nothing: "-1" sorts before ".jsonl",
// pid 900 after 1000) by the last write, then by the number within the
// process's second.
bool olderSession(const SessionFile& a, const SessionFile& b)
{
    return std::tie(a.numbered, a.session, a.started, a.modified.tv_sec, a.modified.tv_nsec, a.number, a.name)
         < std::tie(b.numbered, b.session, b.started, b.modified.tv_sec, b.modified.tv_nsec, b.number, b.name);
}

// Removes the oldest session files of `dir` until there is room for one more
// session of at most `cap` bytes within the limits. Returns the number the
// new session takes: past every one there, also those removed, so a later
// session never takes an older one's place in the order.
uint64_t pruneSessions(int dir, const Settings& settings, size_t cap)
{
    const int listed = ::dup(dir);
    DIR* d = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!d) {
        if (listed >= 0)
            ::close(listed);
        return 1;
    }
    std::vector<SessionFile> sessions;
    size_t total = 0;
    uint64_t next = 1;
    while (const dirent* e = ::readdir(d)) {
        struct stat info;
        if (!isSessionName(e->d_name) || ::fstatat(dir, e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        sessions.push_back(sessionFile(e->d_name, info));
        total += sessions.back().bytes;
        next = std::max(next, sessions.back().session + 1);
    }
    ::closedir(d);
    std::sort(sessions.begin(), sessions.end(), olderSession);
    const size_t budget = settings.keepBytes > cap ? settings.keepBytes - cap : 0;
    for (size_t i = 0; i < sessions.size(); ++i) {
        if (sessions.size() - i < settings.keepSessions && total <= budget)
            break;
        if (::unlinkat(dir, sessions[i].name.c_str(), 0) == 0)
            total -= sessions[i].bytes;
    }
    return next;
}

// Creates the session's own file, mode 0600 (it holds the phone's serial,
// addresses and the car's positions): `settings.file` names a file or a
// directory. Only a new regular file is opened, never anything that stood
// there, so nothing recorded is overwritten and nothing blocks: an existing
// file gives the next free name ("r.jsonl": "r.1.jsonl", "r.2.jsonl", ...),
// a FIFO, a device, a hard link or a symbolic link refuses. -1 with `why` on a fault.
int openSessionFile(const Settings& settings, std::string& chosen, std::string& why)
{
    const std::string& path = settings.file;
    struct stat info;
    const bool exists = ::lstat(path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) {
        why = std::strerror(errno);
        return -1;
    }
    if (exists && !(why = notNew(info)).empty())
        return -1;
    int dir = AT_FDCWD;
    std::string stem = path, suffix;
    if (exists && S_ISDIR(info.st_mode)) {
        dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0) {
            why = std::strerror(errno);
            return -1;
        }
        const uint64_t session = pruneSessions(dir, settings, settings.maxBytes);
        const time_t now = ::time(nullptr);
        struct tm utc;
        ::gmtime_r(&now, &utc);
        char name[96];
        std::snprintf(name, sizeof name, "%s%06llu-%04d%02d%02dT%02d%02d%02dZ-%d", kSessionPrefix,
                      (unsigned long long)session, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                      utc.tm_min, utc.tm_sec, int(::getpid()));
        stem = name;
        suffix = kSessionSuffix;
    } else {
        // "r.jsonl" takes "r.1.jsonl" when it is there.
        const size_t slash = path.rfind('/'), dot = path.rfind('.');
        if (dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1)) {
            stem = path.substr(0, dot);
            suffix = path.substr(dot);
        }
    }
    int fd = -1;
    for (unsigned long k = 0; k < 1000 && fd < 0; ++k) {
        const std::string name = k == 0 ? stem + suffix : stem + (dir == AT_FDCWD ? "." : "-") + std::to_string(k) + suffix;
        fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            chosen = dir == AT_FDCWD ? name : path + "/" + name;
        } else if (errno != EEXIST) {
            why = std::strerror(errno);
            break;
        } else if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && k == 0 && dir == AT_FDCWD
                   && !(why = notNew(info)).empty()) {
            break; // put there since the look
        }
    }
    if (dir != AT_FDCWD)
        ::close(dir);
    if (fd < 0) {
        if (why.empty())
            why = "no free name";
        return -1;
    }
    // The mode exactly, whatever the umask; and what was opened is a new regular file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || ::fchmod(fd, 0600) != 0) {
        why = "not a new regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

bool readSettings(Settings& settings)
{
    const char* file = std::getenv("CARPLAY_RECORD");
    if (!file || !*file)
        return false;
    settings.file = file;
    if (const char* mb = std::getenv("CARPLAY_RECORD_MAX_MB"); mb && *mb) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(mb, &end, 10);
        if (*end || errno || value == 0 || value > (std::numeric_limits<size_t>::max() >> 20) || mb[0] == '-')
            recorderError("readSettings",
                          ("CARPLAY_RECORD_MAX_MB=" + std::string(mb) + ": not a size in MB, 64 it is").c_str());
        else
            settings.maxBytes = size_t(value) << 20;
    }
    return true;
}

} // namespace

void startFromEnvironment()
{
    // Once per process, from the host's first call, never while the library loads.
    static const bool once = [] {
        Settings settings;
        return readSettings(settings) && start(settings);
    }();
    (void)once;
}

std::string recordingFile()
{
    return rec().file;
}

// ---- Line ----

CP_REC_HOT Line::Line(jsonl::record::Kind kind)
{
    using jsonl::record::Kind;
    Recorder& r = rec();
    if (kind != Kind::Run && kind != Kind::Load && kind != Kind::End)
        if (!r.loadWritten.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> lock(r.loadMutex);
            if (!r.loadWritten.load(std::memory_order_relaxed)) {
                writeLoadLine();
                r.loadWritten.store(true, std::memory_order_release);
            }
        }
    // In tenths of a millisecond, rounded, as the trace writes its times.
    const long long tenths = (sinceStart(r) + 50000) / 100000;
    m_text += "{\"t\":";
    appendInteger(m_text, tenths / 10);
    m_text += '.';
    m_text += char('0' + tenths % 10);
    m_text += ",\"thread\":";
    const char* role = threadRole();
    appendJsonStringTo(m_text, role, std::strlen(role));
    m_text += ",\"kind\":\"";
    m_text += jsonl::record::name(kind);
    m_text += '"';
    m_depth = 1; // inside the line's object, which already holds fields
}

CP_REC_HOT void Line::separate()
{
    const uint32_t bit = 1u << m_depth;
    if (m_first & bit)
        m_first &= ~bit;
    else if (m_text.back() != ':')
        m_text += ',';
}

CP_REC_HOT Line& Line::key(const char* name)
{
    separate();
    appendJsonStringTo(m_text, name, std::strlen(name));
    m_text += ':';
    return *this;
}

CP_REC_HOT Line& Line::text(const char* utf8)
{
    return utf8 ? text(utf8, std::strlen(utf8)) : null();
}

CP_REC_HOT Line& Line::text(const char* bytes, size_t length)
{
    separate();
    appendJsonStringTo(m_text, bytes, length);
    return *this;
}

CP_REC_HOT Line& Line::null()
{
    separate();
    m_text += "null";
    return *this;
}

CP_REC_HOT Line& Line::number(long long value)
{
    separate();
    appendInteger(m_text, value);
    return *this;
}

Line& Line::real(double value)
{
    separate();
    m_text += QByteArray::number(value, 'g', QLocale::FloatingPointShortest).constData();
    return *this;
}

CP_REC_HOT Line& Line::flag(bool value)
{
    separate();
    m_text += value ? "true" : "false";
    return *this;
}

CP_REC_HOT Line& Line::handle(const void* object)
{
    if (!object)
        return null();
    // The thread's last handle, as long as no name changed since it was looked up.
    const uint32_t version = rec().namesVersion.load(std::memory_order_acquire);
    LastHandle& last = t_lastHandle;
    if (last.object != object || last.version != version || !last.size) {
        const std::string name = handleName(object);
        if (name.size() > sizeof last.name)
            return text(name.data(), name.size());
        std::memcpy(last.name, name.data(), name.size());
        last.size = uint8_t(name.size());
        last.object = object;
        last.version = version;
    }
    return text(last.name, last.size);
}

Line& Line::raw(const std::string& json)
{
    separate();
    m_text += json;
    return *this;
}

CP_REC_HOT Line& Line::beginArray()
{
    separate();
    m_text += '[';
    ++m_depth;
    m_first |= 1u << m_depth;
    return *this;
}

CP_REC_HOT Line& Line::endArray()
{
    m_first &= ~(1u << m_depth);
    --m_depth;
    m_text += ']';
    return *this;
}

CP_REC_HOT Line& Line::beginObject()
{
    separate();
    m_text += '{';
    ++m_depth;
    m_first |= 1u << m_depth;
    return *this;
}

CP_REC_HOT Line& Line::endObject()
{
    m_first &= ~(1u << m_depth);
    --m_depth;
    m_text += '}';
    return *this;
}

std::string Line::take()
{
    m_text += "}\n";
    return std::string(m_text.data(), m_text.size());
}

CP_REC_HOT void Line::send()
{
    m_text += "}\n";
    const LineText& text = m_text;
    Recorder& r = rec();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.open)
            return;
        const uint64_t head = r.head.load(std::memory_order_relaxed);
        // While a signal's handler writes the queue out, a line cannot join it.
        if (r.queuedLines >= r.queueLines || head - r.tail.load(std::memory_order_relaxed) + text.size() > kQueueBytes
            || r.signalled.load(std::memory_order_relaxed)) {
            noteMissing(r, r.acceptedLines + 1, jsonl::record::kCauseQueue);
            r.dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        size_t off = 0;
        forSpans(r, head, text.size(), [&](const char* p, size_t k) {
            std::memcpy(const_cast<char*>(p), text.data() + off, k);
            off += k;
        });
        // Released: a fatal signal's handler on another thread writes up to it.
        r.head.store(head + text.size(), std::memory_order_release);
        ++r.queuedLines;
        ++r.acceptedLines;
        // Only the line that finds the writer idle pays for waking it.
        wake = r.idle && !r.holdWriter;
        r.idle = r.idle && !wake;
    }
    if (wake)
        r.wake.notify_one();
}

// ---- JSON text ----

void LineText::grow(size_t n)
{
    std::string bigger(std::max(n, 2 * m_capacity), '\0');
    std::memcpy(&bigger[0], m_data, m_size);
    m_heap.swap(bigger);
    m_data = &m_heap[0];
    m_capacity = m_heap.size();
}

bool appendJsonText(std::string& out, const char* bytes, size_t length)
{
    return jsonl::appendUtf8(out, reinterpret_cast<const unsigned char*>(bytes), length, true);
}


void appendJsonString(std::string& out, const char* bytes, size_t length)
{
    appendJsonStringTo(out, bytes, length);
}

std::string fileJson(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "null";
    std::string content;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        content.append(buffer, n);
    std::fclose(f);
    std::string out;
    appendJsonString(out, content.data(), content.size());
    return out;
}

// ---- names and roles ----

void nameHandle(const void* object, const char* name)
{
    if (!object)
        return;
    Recorder& r = rec();
    std::lock_guard<std::mutex> lock(r.namesMutex);
    r.names[object] = name;
    // After the change: a name looked up before it is not used again.
    r.namesVersion.fetch_add(1, std::memory_order_release);
}

CP_REC_HOT std::string handleName(const void* object)
{
    if (!object)
        return std::string();
    Recorder& r = rec();
    std::lock_guard<std::mutex> lock(r.namesMutex);
    auto it = r.names.find(object);
    if (it != r.names.end())
        return it->second;
    std::string name = "d" + std::to_string(++r.devices);
    r.names.emplace(object, name);
    return name;
}

void enterRole(const char* role)
{
    if (!t_role && !t_name[0] && !pthread_equal(pthread_self(), rec().qtThread))
        t_role = role;
}

// ---- calls from the HMI ----

namespace {
thread_local int t_hmiDepth = 0;
}

namespace detail {
thread_local const Emission* t_emission = nullptr;

int hmiDepth()
{
    return t_hmiDepth;
}
} // namespace detail

HmiEntry enterHmi()
{
    const int depth = t_hmiDepth++;
    const detail::Emission* e = detail::t_emission;
    if (e && e->depth == depth)
        return HmiEntry{true, e->signal, e->number};
    return HmiEntry{depth == 0};
}

void leaveHmi()
{
    --t_hmiDepth;
}

void putHmiArg(Line& line, bool value)
{
    line.flag(value);
}

void putHmiArg(Line& line, int value)
{
    line.number(value);
}

void putHmiArg(Line& line, const QString& value)
{
    // QML hands an empty text over as a null one; both go as "".
    const QByteArray utf8 = value.toUtf8();
    line.text(utf8.constData(), size_t(utf8.size()));
}

// ---- start and finish ----

bool start(const Settings& settings)
{
    Recorder& r = rec();
    std::string why;
    const int fd = openSessionFile(settings, r.file, why);
    if (fd < 0) {
        recorderError("start", ("CARPLAY_RECORD=" + settings.file + ": " + why + "; recording is off").c_str());
        return false;
    }
    size_t cap = settings.maxBytes;
    // Past the process's file-size limit a write raises SIGXFSZ; stay under it.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < cap)
        cap = size_t(limit.rlim_cur);
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.fd = fd;
        r.cap = cap;
        r.diskBytes = settings.diskBytes;
        r.written = 0;
        r.linesWritten = 0;
        r.lineStarts.clear();
        r.lineStarts.reserve(32);
        if (!r.ring) {
            // One huge page where the kernel gives one: a line's copy then
            // finds the ring's address in the TLB after a pause, wherever
            // the head is. Touched now, so no recorded line pays for a fresh page.
            r.ring = static_cast<char*>(std::aligned_alloc(kQueueBytes, kQueueBytes));
            if (r.ring)
                ::madvise(r.ring, kQueueBytes, MADV_HUGEPAGE);
            else
                r.ring = new char[kQueueBytes];
            std::memset(r.ring, 0, kQueueBytes);
        }
        r.tail = r.head.load();
        r.queuedLines = 0;
        r.acceptedLines = 0;
        r.dropped = 0;
        r.firstMissing = 0;
        r.cause = nullptr;
        r.signalled = false;
        r.ended = false;
        r.idle = false;
        r.stopping = false;
        r.queueLines = settings.queueLines ? settings.queueLines : 1;
        r.holdWriter = settings.holdWriter;
        r.linger = settings.linger;
        r.open = true;
    }
    {
        std::lock_guard<std::mutex> lock(r.namesMutex);
        r.names.clear();
        r.namesVersion.fetch_add(1, std::memory_order_release);
        r.devices = 0;
    }
    r.start = std::chrono::steady_clock::now();
    r.qtThread = pthread_self();
    r.loadWritten = false;
    const auto utc = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    Line run(jsonl::record::Kind::Run);
    run.key("utc").number((long long)utc).key("record").number(jsonl::record::kVersion);
    run.send();
    // The handlers before the writer, which looks after them from its first write.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(finishAtExit);
        catchFatalSignals();
    }
    r.writer = std::thread(writerLoop);
    detail::g_active = true;
    return true;
}

void finish()
{
    Recorder& r = rec();
    std::lock_guard<std::mutex> once(r.finishMutex);
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.open)
            return;
    }
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.open = false;
        r.stopping = true;
    }
    detail::g_active = false;
    r.wake.notify_one();
    if (r.writer.joinable())
        r.writer.join();
}

uint64_t dropped()
{
    std::lock_guard<std::mutex> lock(rec().mutex);
    return rec().dropped;
}

} // namespace cp::rec
