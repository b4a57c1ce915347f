// The session recorder, in the recording build only (CARPLAY_RECORDER): with
// CARPLAY_RECORD=FILE in the host's environment every event crossing the
// plug-in's boundary goes to a file of the session's own (FILE, or one in
// the directory FILE). Unset, the one check is made at the host's first call
// (never while the library loads) and every hook is a test of a flag that
// never changes afterwards.
//
// Lock rules (extending those of CarplayLib.h): the recorder's queue lock
// and its names lock are leaves (the load-line lock, held once while the
// first line after the start is made, comes before the queue lock). They are taken by any thread, with or
// without core or store locks held, only to copy a line in or out or to look
// a handle up, and nothing is called while they are held. No plug-in thread
// ever waits on the file: a full queue drops the line and counts it; only
// the recorder's own writer thread touches the file, but for the handler of
// a fatal signal, which takes it over (it waits for the writer's write in
// progress, takes no lock and allocates nothing).
#pragma once

#if !CARPLAY_RECORDER
// Built without the recorder (the product as shipped): the hooks the plug-in
// keeps at its boundary are empty and fold away, and nothing of this folder
// is linked.
class QObject;

namespace cp::rec {
constexpr bool active()
{
    return false;
}
class HmiCall
{
public:
    template <class... A>
    explicit HmiCall(const char*, const A&...)
    {
    }
};
inline void watchSignals(QObject*, int) {}
inline void tick(const char*) {}
inline void finish() {}
} // namespace cp::rec
#else

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "record_format.h"

class QObject;
class QString;

namespace cp::rec {

namespace detail {
extern std::atomic<bool> g_active;
// An emission of one of the control object's signals in progress on this
// thread (the innermost), with the depth of HMI calls it began at.
struct Emission
{
    int signal;
    long long number; // of the emissions of that signal, from 1
    int depth;
    const Emission* outer;
};
extern thread_local const Emission* t_emission;
int hmiDepth();
} // namespace detail

// True when this process records: set when the library loads, cleared by finish().
inline bool active()
{
    return detail::g_active.load(std::memory_order_relaxed);
}

// The recorder's parameters, from the environment at load.
struct Settings
{
    std::string file;
    size_t maxBytes = 64u << 20;
    size_t queueLines = 4096;
    // The writer takes nothing from the queue before finish(): for tests of a full queue.
    bool holdWriter = false;
    // How long the writer, after a write, keeps looking at the queue every
    // 10 ms before it sleeps until a line wakes it (a wake costs the line's
    // thread a system call).
    std::chrono::milliseconds linger{2000};
    // For tests of a full disk: writes past this many bytes fail as on a full disk (0: none).
    size_t diskBytes = 0;
    // A directory keeps at most this many sessions and bytes: the oldest go first.
    size_t keepSessions = 20;
    size_t keepBytes = size_t(256) << 20;
};

// A line's bytes, in the line itself on the recording thread's stack up to
// kInline bytes, so that a line allocates nothing and touches no page of the
// heap's (the first line after a pause pays for every cold page); past it on
// the heap. It offers what the JSON escaper uses of std::string.
class LineText
{
public:
    static constexpr size_t kInline = 512;
    LineText() = default;
    LineText(const LineText&) = delete;
    LineText& operator=(const LineText&) = delete;

    const char* data() const { return m_data; }
    size_t size() const { return m_size; }
    char back() const { return m_data[m_size - 1]; }
    void reserve(size_t n)
    {
        if (n > m_capacity)
            grow(n);
    }
    void resize(size_t n)
    {
        reserve(n);
        if (n > m_size)
            std::memset(m_data + m_size, 0, n - m_size);
        m_size = n;
    }
    void append(const char* p, size_t n)
    {
        reserve(m_size + n);
        std::memcpy(m_data + m_size, p, n);
        m_size += n;
    }
    LineText& operator+=(char c)
    {
        reserve(m_size + 1);
        m_data[m_size++] = c;
        return *this;
    }
    LineText& operator+=(const char* s)
    {
        append(s, std::strlen(s));
        return *this;
    }
    LineText& operator+=(const std::string& s)
    {
        append(s.data(), s.size());
        return *this;
    }

private:
    void grow(size_t n);
    char* m_data = m_local;
    size_t m_size = 0;
    size_t m_capacity = kInline;
    std::string m_heap;
    char m_local[kInline];
};

// One JSON line under construction: {"t":..,"thread":..,"kind":KIND, then
// fields; send() closes it and hands it to the writer (or counts it as
// dropped).
class Line
{
public:
    explicit Line(jsonl::record::Kind kind);
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    Line& key(const char* name); // ,"name": (or "name": first in an object)
    Line& text(const char* utf8); // a string, null for a null pointer
    Line& text(const char* bytes, size_t length);
    Line& null();
    Line& number(long long value);
    Line& real(double value);
    Line& flag(bool value);
    Line& handle(const void* object); // the recorder's name of a handle, or null
    Line& raw(const std::string& json); // an already formatted JSON value
    Line& beginArray();
    Line& endArray();
    Line& beginObject();
    Line& endObject();
    void send();
    std::string take(); // the finished line, for the writer's own lines

private:
    void separate();
    LineText m_text;
    uint32_t m_first = 0; // one bit per open container: nothing written in it yet
    int m_depth = 0;
};

// Appends `length` bytes as a JSON string as the trace writes them.
void appendJsonString(std::string& out, const char* bytes, size_t length);
// The same, but false (nothing appended) for bytes that are not UTF-8 or
// hold a control character other than CR, LF and tab.
bool appendJsonText(std::string& out, const char* bytes, size_t length);

// Names the recorder gives handles: "pb", "ipc", "core", "rpc" for the
// platform's singletons once seen, devices "d1", "d2", ... in order of first
// appearance.
void nameHandle(const void* object, const char* name);
std::string handleName(const void* object); // empty for a null handle

// The thread's role for the lines it records, when its own name does not
// tell it (the middleware's and the audio-source manager's threads).
void enterRole(const char* role);

// Records every signal of `object` from method index `firstMethod` on as a
// `qml` line, in the emitting thread.
void watchSignals(QObject* object, int firstMethod);

// A tick of one of the plug-in's own timers (named as in jsonl::record::kTimerNames),
// recorded as it fires, before what it does: {"tick": NAME} on the Qt thread.
void tick(const char* timer);

// A call from the HMI into the control object, recorded as an `hmi` step
// when it is the outermost one on its thread: what the control object calls
// of itself, or from its own timers and signal handlers (a null name), is
// not the HMI's. A call the screen makes while one of the control object's
// signals is delivered (from the signal's handler, at the depth of calls the
// emission began at) is that emission's reaction: its step names the signal
// and which emission of it ("on", "emission"), as the replay makes it there.
void putHmiArg(Line& line, bool value);
void putHmiArg(Line& line, int value);
void putHmiArg(Line& line, const QString& value);
struct HmiEntry
{
    bool recorded = false; // false: the control object's own call, not the HMI's
    int signal = -1; // a reaction: the signal (its index among the control object's) and which emission of it
    long long emission = 0;
};
HmiEntry enterHmi();
void leaveHmi();
// The reaction's "on" and "emission" fields.
void putReaction(Line& line, const HmiEntry& entry);

class HmiCall
{
public:
    template <class... A>
    explicit HmiCall(const char* name, const A&... args)
    {
        if (!active())
            return;
        m_entered = true;
        const HmiEntry entry = enterHmi();
        if (entry.recorded && name) {
            Line line(jsonl::record::Kind::In);
            line.key("step").beginObject().key("hmi").text(name).key("args").beginArray();
            (putHmiArg(line, args), ...);
            line.endArray();
            putReaction(line, entry);
            line.endObject().send();
        }
    }
    ~HmiCall()
    {
        if (m_entered)
            leaveHmi();
    }
    HmiCall(const HmiCall&) = delete;
    HmiCall& operator=(const HmiCall&) = delete;

private:
    bool m_entered = false;
};

// Starts recording: creates the session's own file (settings.file names a
// file or a directory; nothing that stands there is opened or overwritten),
// mode 0600, and starts the writer; returns false with one line on the
// plug-in's error line when there is no new regular file to write.
bool start(const Settings& settings);
// Starts recording when CARPLAY_RECORD is set (CreateAppControl calls it, once per process).
void startFromEnvironment();
// The file this session records into (empty before a start).
std::string recordingFile();
// Writes the drop count, and stops and joins the writer. Idempotent; lines after it are not recorded.
void finish();
// Lines dropped so far (queue full, past the cap, disk full).
uint64_t dropped();

// For the load line: the text of `path`, or null.
std::string fileJson(const std::string& path);

} // namespace cp::rec

#endif // CARPLAY_RECORDER
