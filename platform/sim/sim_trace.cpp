// The trace every simulated component records into, the component threads
// and the reset of the whole simulation.
#include "sim_internal.h"

#include "CHmiBackUp.h"
#include "json_string.h"
#include "thread_name.h"

#include <QJsonDocument>

#include <chrono>
#include <glib.h>
#include <pthread.h>

namespace sim {
namespace detail {
namespace {

// Every member is shared by all recording threads. The mutex is recursive because record() calls
// the sink while holding it, so a sink may call record() or events() on the same thread without
// deadlocking.
struct Trace
{
    std::recursive_mutex mutex;
    std::vector<Event> events;
    bool keep = true;
    std::function<void(const Event&)> sink;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    pthread_t qtThread{};
    bool qtKnown = false;
};

Trace& trace()
{
    static Trace* t = new Trace; // outlives static destruction: plug-in threads record until exit
    return *t;
}

Platform& platformSettings()
{
    static Platform* p = new Platform;
    return *p;
}

thread_local QString t_threadName;

void glibLog(const gchar*, GLogLevelFlags, const gchar* message, gpointer)
{
    record(QStringLiteral("glog"), {{QStringLiteral("text"), QString::fromUtf8(message ? message : "")}});
}

} // namespace

// Returns only after the new thread has published m_id, which run() later compares without taking
// the lock.
Worker::Worker(const char* name) : m_name(QString::fromLatin1(name))
{
    m_thread = std::thread([this] { loop(); });
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_id != std::thread::id(); });
}

void Worker::loop()
{
    // The name is thread-local, so the worker has to set it from its own thread.
    setThreadName(m_name);
    pthread_setname_np(pthread_self(), m_name.toLatin1().constData());
    std::unique_lock<std::mutex> lock(m_mutex);
    m_id = std::this_thread::get_id();
    m_wake.notify_all();
    for (;;) {
        m_wake.wait(lock, [this] { return !m_tasks.empty(); });
        Task* task = m_tasks.front();
        m_tasks.pop_front();
        lock.unlock();
        // Runs unlocked, so other threads can queue tasks while a delivery is in progress.
        task->delivery();
        lock.lock();
        task->done = true;
        m_wake.notify_all();
    }
}

// Runs the delivery on the worker and blocks until it has returned. Tasks from several callers run
// one at a time, in queue order.
void Worker::run(const std::function<void()>& delivery)
{
    // A delivery that calls run() on its own worker executes inline; queued, it would wait for a
    // loop that is busy waiting for it.
    if (std::this_thread::get_id() == m_id) {
        delivery();
        return;
    }
    // The queue holds a pointer to this stack object, so the function must not return before done
    // is set.
    Task task;
    task.delivery = delivery;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_tasks.push_back(&task);
    // The loop and all waiting callers share one condition variable; waking a single waiter could
    // pick another caller and leave the task unnoticed.
    m_wake.notify_all();
    m_wake.wait(lock, [&task] { return task.done; });
}

Worker& middlewareThread()
{
    static Worker* w = new Worker("middleware");
    return *w;
}

Worker& sourceThread()
{
    static Worker* w = new Worker("source");
    return *w;
}

// An explicitly set name wins, then the Qt thread, then the system's name with its prefix removed:
// "cp-source" gives "source".
QString threadName()
{
    if (!t_threadName.isEmpty())
        return t_threadName;
    Trace& t = trace();
    if (t.qtKnown && pthread_equal(t.qtThread, pthread_self()))
        return QString::fromLatin1(jsonl::thread::kQt);
    char name[32] = {0};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return QString::fromLocal8Bit(jsonl::thread::ofThread(name));
}

void recordCall(const char* api, const QJsonArray& args)
{
    record(QStringLiteral("call"), {{QStringLiteral("api"), QString::fromLatin1(api)}, {QStringLiteral("args"), args}});
}

const Platform& platform()
{
    return platformSettings();
}

// The calling thread becomes the one reported as "qt". The sink and the keep flag survive.
void resetTrace()
{
    Trace& t = trace();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    t.events.clear();
    t.start = std::chrono::steady_clock::now();
    t.qtThread = pthread_self();
    t.qtKnown = true;
}

} // namespace detail

using namespace detail;

// Call it on the Qt thread. The trace is reset before the components, so whatever they record
// while resetting lands in the new trace.
void reset(const Platform& settings, const std::string& root, const std::string& dataDir)
{
    platformSettings() = settings;
    resetTrace();
    g_log_set_default_handler(glibLog, nullptr);
    resetMiddleware();
    resetFramework();
    resetOs(root);
    // The store keeps the pointer; the text must outlive every later reset.
    static std::string* directory = new std::string;
    *directory = dataDir;
    // An empty dataDir makes the store use ".".
    CHmiBackUp::setDirectory(directory->c_str());
    resetGps();
}

QJsonObject toJson(const Event& event)
{
    QJsonObject line = event.fields;
    // Inserting last means these three replace any event field of the same name.
    line.insert(QStringLiteral("t"), event.t);
    line.insert(QStringLiteral("thread"), event.thread);
    line.insert(QStringLiteral("kind"), event.kind);
    return line;
}

QByteArray toJsonLine(const Event& event)
{
    // t, thread and kind lead so a line reads like the contract's examples.
    std::string head = "{\"t\":" + QByteArray::number(event.t, 'f', 1).toStdString() + ",\"thread\":";
    jsonl::appendUtf16(head, reinterpret_cast<const char16_t*>(event.thread.utf16()), size_t(event.thread.size()));
    head += ",\"kind\":";
    jsonl::appendUtf16(head, reinterpret_cast<const char16_t*>(event.kind.utf16()), size_t(event.kind.size()));
    QByteArray line = QByteArray::fromStdString(head);
    QByteArray rest = QJsonDocument(event.fields).toJson(QJsonDocument::Compact);
    // Compact output of no fields is "{}", two bytes, so only the closing brace is added.
    // Otherwise {"api":"x"} loses its opening brace and follows a comma, its own last brace
    // closing the line.
    if (rest.size() > 2)
        line += ',' + rest.mid(1);
    else
        line += '}';
    return line;
}

// Returns a copy, so callers can iterate while other threads keep recording.
std::vector<Event> events()
{
    Trace& t = trace();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    return t.events;
}

void clearEvents()
{
    Trace& t = trace();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    t.events.clear();
}

void setSink(std::function<void(const Event&)> sink)
{
    Trace& t = trace();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    t.sink = std::move(sink);
}

// Turning this off also discards the events held so far; the sink still receives new ones.
void keepEvents(bool keep)
{
    Trace& t = trace();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    t.keep = keep;
    if (!keep)
        t.events.clear();
}

void record(const QString& kind, const QJsonObject& fields)
{
    Event event;
    event.thread = threadName();
    event.kind = kind;
    event.fields = fields;
    Trace& t = trace();
    // One lock from the time stamp to the sink keeps lines in the order observed.
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    event.t = now();
    // The sink goes first because the push moves the event away.
    if (t.sink)
        t.sink(event);
    if (t.keep)
        t.events.push_back(std::move(event));
}

void setThreadName(const QString& name)
{
    t_threadName = name;
}

// Milliseconds since the last reset, with fractions: 1.5 seconds reads 1500.0.
double now()
{
    const auto elapsed = std::chrono::steady_clock::now() - trace().start;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Reads back the "api" and "args" fields recordCall() writes, oldest first; the name must match
// exactly.
std::vector<QJsonArray> calls(const QString& api)
{
    std::vector<QJsonArray> found;
    for (const Event& e : events())
        if (e.kind == QLatin1String("call") && e.fields.value(QStringLiteral("api")).toString() == api)
            found.push_back(e.fields.value(QStringLiteral("args")).toArray());
    return found;
}

std::vector<QString> errors()
{
    std::vector<QString> found;
    for (const Event& e : events())
        if (e.kind == QLatin1String("error"))
            found.push_back(e.fields.value(QStringLiteral("text")).toString());
    return found;
}

} // namespace sim
