// The simulated head unit: middleware, audio-source manager, framework
// stand-ins, the OS seam and the positioning service, all recording into one
// trace. Linked into carplay-sim and the tests (never into the plug-in).
//
// Middleware and audio-source deliveries run on that component's own thread
// ("middleware", "source"); each call below returns once the callback has
// returned. Queued Qt signals are then delivered by the caller's event loop.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Settings of the simulated platform (scenario "platform" keys).
struct Platform
{
    int ipod_switch = 0;
    int coding_byte4 = 16;
    bool core_rpc = true;
    bool ipc_connection = true;
    bool pb_create = true;
    bool app_source_attach = true;
    std::optional<std::string> bt_option_xml; // nullopt: the option file does not exist
    int umount_failures = 0;
    bool role_switch_file = true;
};

// Resets the whole simulation (devices, listeners, connections, trace,
// feed server) and applies `platform`. `root` is a directory that stands in
// for "/" for the head unit's fixed paths: "/etc/duvo/bt_option.xml" is
// written there from the platform, "/dev/iap2" counts as mounted there,
// sysfs files are created there. The configuration store's directory is
// set to `dataDir`.
void reset(const Platform& platform, const std::string& root, const std::string& dataDir);

// ---- Trace ----

struct Event
{
    double t = 0;        // ms since reset()
    QString thread;      // "qt", "middleware", "source", "feed", "writer", "main", ...
    QString kind;        // "call", "error", "stdout", "glog", "qml", "host", "return", "dropped", ...
    QJsonObject fields;  // everything else of the trace line
};

// A JSON Lines object of the contract for one event (t, thread, kind, fields).
QJsonObject toJson(const Event& event);
// The same as one compact line, "t", "thread" and "kind" first.
QByteArray toJsonLine(const Event& event);

// The events recorded since reset(), while they are kept.
std::vector<Event> events();
void clearEvents();
// Called for every event as it is recorded, on the recording thread.
void setSink(std::function<void(const Event&)> sink);
// Whether recorded events are kept for events(), calls() and errors() (the
// default). A host that writes every event out through the sink keeps none,
// so a session of any length runs in flat memory. Survives reset().
void keepEvents(bool keep);
// Records an event of the host (qml, host, return, qml_error, files, ...).
void record(const QString& kind, const QJsonObject& fields);
// Names the calling thread in the trace.
void setThreadName(const QString& name);
// Milliseconds since reset().
double now();
// Whether the plug-in's debug trace lines (oru_debug_log) are recorded, as
// "debug" events with their text; off unless asked for.
void setDebugTrace(bool on);

// Only the "call" events for `api`, their args in order.
std::vector<QJsonArray> calls(const QString& api);
// Texts of the "error" events.
std::vector<QString> errors();

// ---- Middleware ----

struct Device
{
    QString id;
    std::optional<QString> type;
    std::optional<int> iapType;
    std::optional<QString> serial;
};

// The middleware's devices listener reports `device` (created on first use,
// known by its id afterwards). ref_fails: ov_object_ref returns null for it.
void attach(const Device& device, int event = 0, bool refFails = false);
// Raises a device signal if the library connected it; returns false and
// records "dropped" otherwise. Arguments as in the scenario contract.
bool signal(const QString& name, const QString& deviceId, const QJsonArray& args);
void status(const QString& deviceId, int status);
// The detach listener of the device reports it removed (nullopt: a null device).
void detach(const std::optional<QString>& deviceId);
void coreEvent(int event, const QString& text);
void pbInfo(int type, bool data);
void pbStatus(int status);
// Runs `deliveries` (calls of the functions above) back to back on the
// middleware thread, before the caller's event loop runs again.
void burst(const std::function<void()>& deliveries);

// Inspection
void* deviceHandle(const QString& id); // null when unknown
int refCount(const QString& id);
bool isConnected(const QString& deviceId, const QString& signal);
QJsonValue objectName(const void* object); // scenario id, "pb", "src", "rpc" or null

// ---- Audio-source manager ----

// The manager calls the registered callback on its own thread.
void sourceRequest(int source, int action, int power);

// ---- Positioning service (TCP on 127.0.0.1) ----
//
// The service listens on a port of this process's own, so test processes on
// one machine never meet: unless gpsSetPort() names one, the first listen
// takes a free port from the system and keeps it for the life of the process.
// The OS seam leads the plug-in's feed client there in place of the product's
// 21002, when the feed thread starts.

// The service's port from now on (carplay-sim --feed-port); 0 takes a free
// one. A listening service moves to it.
void gpsSetPort(uint16_t port);
// The service's port; 0 while a free one is still to be taken.
uint16_t gpsPort();
// Leads the feed client to `port` (a test's own server on 127.0.0.1) instead
// of the service, until the next reset().
void feedConnectTo(uint16_t port);

// Starts (true) or stops (false) listening; stopping also closes a connection.
void gpsService(bool listening);
// Closes the current feed connection (the service keeps listening).
void gpsClose();
// Sends `text` as one write and returns once the library has taken it in
// (its feed thread is back in its next receive). False on timeout or when no
// feed client is connected within `timeoutMs`.
bool gpsSend(const QByteArray& text, int timeoutMs = 5000);
// Why no feed client is connected, as one phrase ("the positioning service
// at 127.0.0.1:PORT refused the connection"), from the client's last connect;
// empty when it is connected or has not failed to.
std::string gpsFeedProblem();
// Number of feed clients that connected since reset().
int gpsConnections();
// Whether the service holds its port (false while stopped, or when another
// process holds a port named by gpsSetPort()).
bool gpsListening();

} // namespace sim
