#include "record/recorder.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "core/cp_log.h"
#include "hu_fixed.h"
#include "hu_os.h"

namespace cp_rec {

namespace detail {
std::atomic<bool> g_active{false};
}

namespace {

// Bytes held for the writer at most; beyond (or past the line count), a
// line is dropped and counted.
constexpr size_t kQueueBytes = 4u << 20;
// Room always kept under the cap for the last line.
constexpr size_t kEndReserve = 64;
// The writer wakes this often, or earlier when the queue is half full, so
// a recorded event costs no system call on the thread that records it.
constexpr auto kWriterPeriod = std::chrono::milliseconds(500);

struct Recorder
{
    std::mutex mutex; // the queue lock: a leaf
    std::condition_variable wake;
    std::deque<std::string> queue;
    size_t queuedBytes = 0;
    bool open = false;     // lines are taken
    bool stopping = false; // the writer ends after the queue
    size_t queueLines = 4096;
    bool holdWriter = false;
    uint64_t dropped = 0;
    std::thread writer;

    // The writer's own, apart from the start and the finish.
    int fd = -1;
    size_t cap = 0;
    size_t written = 0;
    std::vector<size_t> lineStarts; // offsets of the last lines written, to make room for the end

    std::chrono::steady_clock::time_point start;
    pthread_t qtThread{};
    std::mutex loadMutex;
    std::atomic<bool> loadWritten{false};
    std::mutex finishMutex; // one finish at a time: the host's unload and the exit may race

    std::mutex namesMutex; // the names lock: a leaf
    std::unordered_map<const void*, std::string> names;
    int devices = 0;
};

Recorder& rec()
{
    static Recorder* r = new Recorder; // outlives static destruction: plug-in threads may record until exit
    return *r;
}

thread_local const char* t_role = nullptr;
thread_local char t_name[20] = {0};

const char* threadRole()
{
    if (t_role)
        return t_role;
    if (pthread_equal(pthread_self(), rec().qtThread))
        return "qt";
    if (t_name[0])
        return t_name;
    char own[16] = {0};
    pthread_getname_np(pthread_self(), own, sizeof own);
    const char* name = std::strncmp(own, "cp-", 3) == 0 ? own + 3 : own;
    std::snprintf(t_name, sizeof t_name, "%s", name);
    return t_name;
}

void appendInteger(std::string& out, long long value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, size_t(end - digits));
}

void countDropped(uint64_t n)
{
    std::lock_guard<std::mutex> lock(rec().mutex);
    rec().dropped += n;
}

// Writes one whole line or nothing: a partial write is cut back, so the file
// never holds half a line.
bool writeLine(Recorder& r, const std::string& line, bool last)
{
    if (!last && r.written + line.size() + kEndReserve > r.cap)
        return false;
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(r.fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (done && ::ftruncate(r.fd, off_t(r.written)) == 0)
                ::lseek(r.fd, off_t(r.written), SEEK_SET);
            return false;
        }
        done += size_t(n);
    }
    r.lineStarts.push_back(r.written);
    if (r.lineStarts.size() > 32)
        r.lineStarts.erase(r.lineStarts.begin());
    r.written += line.size();
    return true;
}

void writerLoop()
{
    pthread_setname_np(pthread_self(), "cp-record");
    Recorder& r = rec();
    std::deque<std::string> batch;
    for (;;) {
        bool stopping;
        {
            std::unique_lock<std::mutex> lock(r.mutex);
            r.wake.wait_for(lock, kWriterPeriod,
                            [&] { return r.stopping || (!r.holdWriter && r.queue.size() >= r.queueLines / 2); });
            if (r.holdWriter && !r.stopping)
                continue;
            batch.swap(r.queue);
            r.queuedBytes = 0;
            stopping = r.stopping;
        }
        uint64_t lost = 0;
        for (const std::string& line : batch)
            if (!writeLine(r, line, false))
                ++lost;
        batch.clear();
        if (lost)
            countDropped(lost);
        if (stopping)
            break;
    }
    // The count is the last line, even on a full disk: older lines give way to it.
    for (;;) {
        uint64_t dropped;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            dropped = r.dropped;
        }
        Line end("end");
        end.key("dropped").number((long long)dropped);
        const std::string text = end.take();
        if (writeLine(r, text, true) || r.lineStarts.size() < 3)
            break;
        r.written = r.lineStarts.back();
        r.lineStarts.pop_back();
        if (::ftruncate(r.fd, off_t(r.written)) != 0)
            break;
        ::lseek(r.fd, off_t(r.written), SEEK_SET);
        countDropped(1);
    }
    ::fsync(r.fd);
    ::close(r.fd);
    r.fd = -1;
}

// The configuration files are not read here: what the store answers is
// recorded with its calls.
void writeLoadLine()
{
    Line load("load");
    load.key("bt_option_xml").raw(fileJson(hu_path(hu::kBtOptionFile)));
    load.send();
}

// The recorder's own failures, on the plug-in's error line.
void recorderError(const char* operation, const char* detail)
{
    const std::string text = std::string("@KVR**cp_rec::") + operation + "*" + detail + "*";
    cp_error(text.c_str());
}

void finishAtExit()
{
    finish();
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
            recorderError("readSettings", ("CARPLAY_RECORD_MAX_MB=" + std::string(mb) + ": not a size in MB, 64 it is").c_str());
        else
            settings.maxBytes = size_t(value) << 20;
    }
    return true;
}

// The one check at load.
const bool kStartedAtLoad = [] {
    Settings settings;
    return readSettings(settings) && start(settings);
}();

} // namespace

// ---- Line ----

Line::Line(const char* kind)
{
    Recorder& r = rec();
    if (std::strcmp(kind, "run") != 0 && std::strcmp(kind, "load") != 0 && std::strcmp(kind, "end") != 0)
        if (!r.loadWritten.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> lock(r.loadMutex);
            if (!r.loadWritten.load(std::memory_order_relaxed)) {
                writeLoadLine();
                r.loadWritten.store(true, std::memory_order_release);
            }
        }
    const double t =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - r.start).count();
    m_text.reserve(192);
    // One decimal, as the trace writes its times.
    const long long tenths = std::llround(t * 10.0);
    m_text += "{\"t\":";
    appendInteger(m_text, tenths / 10);
    m_text += '.';
    m_text += char('0' + tenths % 10);
    m_text += ",\"thread\":";
    const char* role = threadRole();
    appendJsonString(m_text, role, std::strlen(role));
    m_text += ",\"kind\":\"";
    m_text += kind;
    m_text += '"';
    m_depth = 1; // inside the line's object, which already holds fields
}

void Line::separate()
{
    const uint32_t bit = 1u << m_depth;
    if (m_first & bit)
        m_first &= ~bit;
    else if (m_text.back() != ':')
        m_text += ',';
}

Line& Line::key(const char* name)
{
    separate();
    appendJsonString(m_text, name, std::strlen(name));
    m_text += ':';
    return *this;
}

Line& Line::text(const char* utf8)
{
    return utf8 ? text(utf8, std::strlen(utf8)) : null();
}

Line& Line::text(const char* bytes, size_t length)
{
    separate();
    appendJsonString(m_text, bytes, length);
    return *this;
}

Line& Line::null()
{
    separate();
    m_text += "null";
    return *this;
}

Line& Line::number(long long value)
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

Line& Line::flag(bool value)
{
    separate();
    m_text += value ? "true" : "false";
    return *this;
}

Line& Line::handle(const void* object)
{
    if (!object)
        return null();
    const std::string name = handleName(object);
    return text(name.data(), name.size());
}

Line& Line::raw(const std::string& json)
{
    separate();
    m_text += json;
    return *this;
}

Line& Line::beginArray()
{
    separate();
    m_text += '[';
    ++m_depth;
    m_first |= 1u << m_depth;
    return *this;
}

Line& Line::endArray()
{
    m_first &= ~(1u << m_depth);
    --m_depth;
    m_text += ']';
    return *this;
}

Line& Line::beginObject()
{
    separate();
    m_text += '{';
    ++m_depth;
    m_first |= 1u << m_depth;
    return *this;
}

Line& Line::endObject()
{
    m_first &= ~(1u << m_depth);
    --m_depth;
    m_text += '}';
    return *this;
}

std::string Line::take()
{
    m_text += "}\n";
    return std::move(m_text);
}

void Line::send()
{
    std::string text = take();
    Recorder& r = rec();
    bool half = false;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.open)
            return;
        if (r.queue.size() >= r.queueLines || r.queuedBytes + text.size() > kQueueBytes) {
            ++r.dropped;
            return;
        }
        r.queuedBytes += text.size();
        r.queue.push_back(std::move(text));
        half = r.queue.size() == r.queueLines / 2;
    }
    if (half)
        r.wake.notify_one();
}

// ---- JSON text ----

namespace {
const char kHex[] = "0123456789abcdef";

// The length of the UTF-8 sequence at p (at most n bytes), or 0 when it is
// not a valid one.
size_t sequenceLength(const unsigned char* p, size_t n)
{
    const unsigned char c = p[0];
    size_t extra;
    uint32_t code;
    if ((c & 0xe0) == 0xc0)
        extra = 1, code = c & 0x1f;
    else if ((c & 0xf0) == 0xe0)
        extra = 2, code = c & 0x0f;
    else if ((c & 0xf8) == 0xf0)
        extra = 3, code = c & 0x07;
    else
        return 0;
    if (extra >= n)
        return 0;
    for (size_t k = 1; k <= extra; ++k) {
        if ((p[k] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (p[k] & 0x3f);
    }
    if ((extra == 1 && code < 0x80) || (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000)
        || code > 0x10ffff || (code >= 0xd800 && code < 0xe000))
        return 0;
    return extra + 1;
}

// Bytes copied as they are: printable ASCII but the quote and the backslash.
struct PlainBytes
{
    bool plain[256] = {};
    constexpr PlainBytes()
    {
        for (int c = 0x20; c < 0x80; ++c)
            plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainBytes kPlain;

// Eight plain bytes at once: none below 0x20, none from 0x80, no quote, no backslash.
bool plainWord(const unsigned char* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    constexpr uint64_t ones = ~uint64_t(0) / 255, highs = ones * 0x80;
    auto hasZero = [](uint64_t x) { return (x - ones) & ~x & highs; };
    return !(((w - ones * 0x20) & ~w & highs) | (w & highs) | hasZero(w ^ (ones * '"')) | hasZero(w ^ (ones * '\\')));
}

// Appends the quoted text; false (with `out` as it was) at the first byte
// that is not valid UTF-8, or with `textOnly` at a control character other
// than CR, LF and tab.
bool appendValid(std::string& out, const unsigned char* p, size_t n, bool textOnly)
{
    const size_t start = out.size();
    out.reserve(start + n + 2);
    out += '"';
    size_t i = 0;
    while (i < n) {
        // Runs of plain ASCII, the bulk of every sentence, copied at once.
        const size_t run = i;
        while (i + 8 <= n && plainWord(p + i))
            i += 8;
        while (i < n && kPlain.plain[p[i]])
            ++i;
        out.append(reinterpret_cast<const char*>(p) + run, i - run);
        if (i == n)
            break;
        const unsigned char c = p[i];
        if (c >= 0x80) {
            const size_t length = sequenceLength(p + i, n - i);
            if (!length) {
                out.resize(start);
                return false;
            }
            out.append(reinterpret_cast<const char*>(p) + i, length);
            i += length;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (textOnly) {
                out.resize(start);
                return false;
            }
            if (c == '\b') {
                out += "\\b";
            } else if (c == '\f') {
                out += "\\f";
            } else {
                const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
                out.append(esc, sizeof esc);
            }
        }
        ++i;
    }
    out += '"';
    return true;
}
} // namespace

bool appendJsonText(std::string& out, const char* bytes, size_t length)
{
    return appendValid(out, reinterpret_cast<const unsigned char*>(bytes), length, true);
}

void appendJsonString(std::string& out, const char* bytes, size_t length)
{
    if (appendValid(out, reinterpret_cast<const unsigned char*>(bytes), length, false))
        return;
    // As the trace reads it: each bad sequence a replacement character.
    const QByteArray repaired = QString::fromUtf8(bytes, int(length)).toUtf8();
    appendValid(out, reinterpret_cast<const unsigned char*>(repaired.constData()), size_t(repaired.size()), false);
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
}

std::string handleName(const void* object)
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

bool enterHmi()
{
    return t_hmiDepth++ == 0;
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
    // Mode 0600 from the start, and again in case the file was there before:
    // it holds the phone's serial, addresses and the car's positions.
    const int fd = ::open(settings.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        recorderError("start", ("CARPLAY_RECORD=" + settings.file + ": cannot write it: " + std::strerror(errno)).c_str());
        if (fd >= 0)
            ::close(fd);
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
        r.written = 0;
        r.lineStarts.clear();
        r.queue.clear();
        r.queuedBytes = 0;
        r.dropped = 0;
        r.stopping = false;
        r.queueLines = settings.queueLines ? settings.queueLines : 1;
        r.holdWriter = settings.holdWriter;
        r.open = true;
    }
    {
        std::lock_guard<std::mutex> lock(r.namesMutex);
        r.names.clear();
        r.devices = 0;
    }
    r.start = std::chrono::steady_clock::now();
    r.qtThread = pthread_self();
    r.loadWritten = false;
    const auto utc = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    Line run("run");
    run.key("utc").number((long long)utc).key("record").number(1);
    run.send();
    r.writer = std::thread(writerLoop);
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(finishAtExit);
    }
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

} // namespace cp_rec
