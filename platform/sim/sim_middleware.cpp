// The simulated device middleware: devices with properties and reference
// counts, listener records, signal connections, and deliveries on the
// middleware's own thread.
#include "sim_internal.h"

#include "orvane.h"
#include "ov_signals.h"

#include <QMap>

#include <cstdarg>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace sim {
namespace detail {
namespace {

// Plays the device middleware from one shared state, reached through mw() and guarded by a single
// mutex. The plug-in registers listeners and connects signals through the C functions; the
// scenario functions copy the matching records under the mutex, release it, and run the callbacks
// on the middleware thread, waiting until they return. Callbacks may therefore call the C
// functions again. A signal travels from signal() to invoke(), whose table entry knows the
// handler's real parameter list and converts the JSON arguments to it. resetMiddleware() must run
// first, since it creates the pb, ipc and core objects handed out later.
struct Object
{
    QString name; // scenario id, "pb", "ipc" or "core"
    std::optional<QString> type;
    std::optional<int> iapType;
    std::optional<QString> serial;
    // Makes ov_object_ref() return null for this object and leave its count alone.
    bool refFails = false;
    // Starts at 1, so one ov_object_ref() shows as 2. It is a plain count: reaching 0 frees
    // nothing.
    int refs = 1;
    QMap<QString, QJsonValue> properties;
    // The records belong to whoever registered them and are read afresh for each delivery, so they
    // must stay valid while they are listed.
    std::vector<OVDevStatusListener*> statusListeners;
    std::vector<OVDevDetachListener*> detachListeners;
};

// Copied by value for a delivery, so a handler may disconnect itself or others while the copies
// are worked through. One removed midway is still called from its copy.
struct Connection
{
    Object* object;
    QString signal;
    OVSignalHandler handler;
    void* userData;
};

struct Middleware
{
    // Not recursive. objectName(), and so nameOf(), locks it too and must be called before it is
    // held; no callback may run under it.
    std::mutex mutex;
    // Objects are never freed: the plug-in may hold a handle across a reset.
    std::vector<std::unique_ptr<Object>> allObjects;
    // Scenario id to object, for attached devices only; pb, ipc and core cannot be found here.
    std::map<QString, Object*> devices;
    // Handles valid since the last reset. An older handle is missing here although its object
    // still exists, so calls made with it change nothing.
    std::map<const void*, Object*> live;
    Object* pb = nullptr;
    Object* ipc = nullptr;
    Object* core = nullptr;
    std::vector<OVCoreDevicesListener*> devicesListeners;
    std::vector<OVCoreEventsListener*> eventsListeners;
    std::vector<OVPbEventsListener*> pbEventsListeners;
    std::vector<OVPbStatusListener*> pbStatusListeners;
    bool started = false;
    // Ids start above 2^32 so a truncated id shows as an unknown one.
    uint64_t nextId = (uint64_t(1) << 32) + 0x1000;
    std::map<uint64_t, Connection> connections;
};

// Allocated once and never deleted, so threads still running at process exit do not meet a
// destroyed mutex or map.
Middleware& mw()
{
    static Middleware* m = new Middleware;
    return *m;
}

Object* newObject(Middleware& m, const QString& name)
{
    m.allObjects.push_back(std::make_unique<Object>());
    Object* o = m.allObjects.back().get();
    o->name = name;
    m.live[o] = o;
    return o;
}

// The caller must hold the mutex. The handle is only compared, never dereferenced, so a stale or
// foreign pointer simply gives null.
Object* find(Middleware& m, const void* handle)
{
    auto it = m.live.find(handle);
    return it == m.live.end() ? nullptr : it->second;
}

QJsonValue nameOf(const void* handle)
{
    return objectName(handle);
}

QJsonValue text(const char* s)
{
    return s ? QJsonValue(QString::fromUtf8(s)) : QJsonValue(QJsonValue::Null);
}

// Turns a C record into one number from 0 to 255 per byte, in memory order, so the trace shows its
// content without knowing its fields. A null record becomes JSON null.
template <class Record>
QJsonValue bytes(const Record* record)
{
    if (!record)
        return QJsonValue::Null;
    QJsonArray values;
    const auto* p = reinterpret_cast<const uint8_t*>(record);
    for (size_t i = 0; i < sizeof(Record); ++i)
        values.append(int(p[i]));
    return values;
}

// Ignores null and a pointer already in the list, so registering a listener twice does not double
// its callbacks. Two separate records with equal content count as two listeners.
template <class Listener>
void addListener(std::vector<Listener*>& list, Listener* listener)
{
    for (Listener* l : list)
        if (l == listener)
            return;
    if (listener)
        list.push_back(listener);
}

// Copies the records themselves, not the pointers, so callbacks can run without the mutex and may
// register further listeners without disturbing the loop. Call it with the mutex held.
template <class Listener>
std::vector<Listener> snapshot(const std::vector<Listener*>& list)
{
    std::vector<Listener> copies;
    for (const Listener* l : list)
        copies.push_back(*l);
    return copies;
}

// With isIntProperty() this decides which C type the property functions read from their variable
// arguments. A name put in the wrong group would make va_arg read the wrong type and upset every
// argument after it.
bool isTextProperty(const QString& name)
{
    return name == QLatin1String("type") || name == QLatin1String("serial") || name == QLatin1String("video_sink");
}

bool isIntProperty(const QString& name)
{
    return name == QLatin1String("iapType") || name.startsWith(QLatin1String("window_"));
}

// Takes the mutex itself, so the caller must not hold it. Ids grow and the map is sorted by id, so
// handlers come back in the order they were connected.
std::vector<Connection> connectionsOf(const Object* object, const QString& signal)
{
    Middleware& m = mw();
    std::lock_guard<std::mutex> lock(m.mutex);
    std::vector<Connection> found;
    for (const auto& c : m.connections)
        if (c.second.object == object && c.second.signal == signal)
            found.push_back(c.second);
    return found;
}

// A scenario argument held in the C form its signal passes, alive for the call.
template <class Kind>
struct Held;

template <>
struct Held<hu::ov::Text>
{
    explicit Held(const QJsonValue& v) : isNull(v.isNull() || v.isUndefined()), text(v.toString().toUtf8()) {}
    const char* value() const { return isNull ? nullptr : text.constData(); }
    bool isNull;
    QByteArray text;
};

template <>
struct Held<hu::ov::Real>
{
    explicit Held(const QJsonValue& v) : number(v.toDouble()) {}
    double value() const { return number; }
    double number;
};

template <>
struct Held<hu::ov::Count>
{
    explicit Held(const QJsonValue& v) : number(guint(v.toDouble())) {}
    guint value() const { return number; }
    guint number;
};

template <>
struct Held<hu::ov::Mask>
{
    explicit Held(const QJsonValue& v) : number(static_cast<unsigned char>(v.toDouble())) {}
    unsigned char value() const { return number; }
    unsigned char number;
};

// The phone's address arrives as a variant of a byte array; null is an empty one.
template <>
struct Held<hu::ov::Address>
{
    explicit Held(const QJsonValue& v)
    {
        // The bytes are the characters of the text, without a terminator: "AA:BB" gives an array
        // of five.
        const QByteArray mac = v.toString().toUtf8();
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, mac.constData(), gsize(mac.size()), 1);
        // The outer variant takes over the floating array, and ref_sink makes this object the
        // owner of the outer one. One unref in the destructor thus releases both, and copying is
        // deleted so that it happens once.
        variant = g_variant_ref_sink(g_variant_new_variant(bytes));
    }
    ~Held() { g_variant_unref(variant); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    GVariant* value() const { return variant; }
    GVariant* variant;
};

template <>
struct Held<hu::ov::TextVariant>
{
    // GLib copies the string, so the temporary UTF-8 buffer may go at the end of the expression.
    // JSON null or a missing argument leaves the variant null, which the destructor has to check.
    explicit Held(const QJsonValue& v)
        : variant(v.isNull() || v.isUndefined() ? nullptr
                                                : g_variant_ref_sink(g_variant_new_string(v.toString().toUtf8().constData())))
    {
    }
    ~Held()
    {
        if (variant)
            g_variant_unref(variant);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    GVariant* value() const { return variant; }
    GVariant* variant;
};

// Expands the signal's argument kinds and their indexes side by side, so kind 0 converts args[0],
// kind 1 converts args[1], and so on. An index past the end of the array reads as undefined, which
// each Held turns into null, zero or an empty value.
template <class... A, std::size_t... I>
void callEmitted(const Connection& c, const QJsonArray& args, std::index_sequence<I...>)
{
    using Handler = void (*)(void*, OVDev*, typename A::Type..., void*);
    // Braces keep the conversions in argument order.
    std::tuple<Held<A>...> held{args.at(int(I))...};
    // The handler was stored under a generic function type and must be cast back to its real
    // signature before the call. The object is passed twice, as the emitting instance and as the
    // device. The held values live until the handler returns; one that needs them longer has to
    // copy them or take a reference.
    reinterpret_cast<Handler>(c.handler)(c.object, reinterpret_cast<OVDev*>(c.object), std::get<I>(held).value()...,
                                         c.userData);
}

// Takes the signal's description as a pointer to its base, so its form and
// argument kinds are deduced.
template <hu::ov::Form F, class... A>
void deliver(const hu::ov::Signal<F, A...>*, const Connection& c, const QJsonArray& args)
{
    if constexpr (F == hu::ov::Form::Emitted)
        callEmitted<A...>(c, args, std::index_sequence_for<A...>());
    else if constexpr (F == hu::ov::Form::Object)
        reinterpret_cast<void (*)(void*, OVObject*, void*)>(c.handler)(c.object, reinterpret_cast<OVObject*>(c.object),
                                                                      c.userData);
    else
        reinterpret_cast<void (*)(OVDev*, void*)>(c.handler)(reinterpret_cast<OVDev*>(c.object), c.userData);
}

struct Delivery
{
    const char* name;
    void (*call)(const Connection&, const QJsonArray&);
};

#define SIM_SIGNAL_DELIVERY(name, ...)                                                                                \
    {hu::ov::sig::name::text, [](const Connection& c, const QJsonArray& args) {                                       \
         deliver(static_cast<const hu::ov::sig::name*>(nullptr), c, args);                                            \
     }},
const Delivery kDeliveries[] = {OV_DEVICE_SIGNALS(SIM_SIGNAL_DELIVERY)};
#undef SIM_SIGNAL_DELIVERY

// Calls one connected handler with the signature of its signal.
void invoke(const Connection& c, const QJsonArray& args)
{
    // Names are compared as UTF-8 text. A connection whose name has no row in the table is passed
    // over without a call.
    const QByteArray name = c.signal.toUtf8();
    for (const Delivery& d : kDeliveries)
        if (name == d.name) {
            d.call(c, args);
            return;
        }
}

} // namespace

// Drops what the plug-in registered and creates new pb, ipc and core objects, so pointers from an
// earlier run no longer match a live handle. The old objects stay in allObjects, where
// objectName() can still name them.
void resetMiddleware()
{
    Middleware& m = mw();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.devices.clear();
    m.live.clear();
    m.devicesListeners.clear();
    m.eventsListeners.clear();
    m.pbEventsListeners.clear();
    m.pbStatusListeners.clear();
    // nextId is not set back, so an id from before the reset can never match a later connection.
    m.connections.clear();
    m.started = false;
    m.pb = newObject(m, QStringLiteral("pb"));
    m.ipc = newObject(m, QStringLiteral("ipc"));
    m.core = newObject(m, QStringLiteral("core"));
    middlewareThread();
}

} // namespace detail

using namespace detail;

// Adds a device, or updates the one with the same id, then reports the event to the device
// listeners. An id seen before keeps its handle, reference count, properties and listeners; only
// the four values below are replaced. The device is stored even when nothing is reported, so a
// later signal can still find it.
void attach(const Device& device, int event, bool refFails)
{
    Middleware& m = mw();
    Object* o;
    std::vector<OVCoreDevicesListener> listeners;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        auto it = m.devices.find(device.id);
        if (it == m.devices.end()) {
            o = newObject(m, device.id);
            m.devices[device.id] = o;
        } else {
            o = it->second;
        }
        o->type = device.type;
        o->iapType = device.iapType;
        o->serial = device.serial;
        o->refFails = refFails;
        // A middleware that was never started reports no device.
        if (m.started)
            listeners = snapshot(m.devicesListeners);
    }
    OVCore* core = reinterpret_cast<OVCore*>(m.core);
    // The mutex is free by now, as a callback will usually register listeners or take a reference,
    // which needs it. Capturing by reference works because run() returns only after the delivery
    // has.
    middlewareThread().run([&] {
        for (const auto& l : listeners)
            if (l.callback)
                l.callback(core, reinterpret_cast<OVDev*>(o), event, l.user_data);
    });
}

// Returns whether the device had a handler connected to this signal. An unknown device and a
// missing handler are treated alike: a "dropped" event is recorded and the result is false.
bool signal(const QString& name, const QString& deviceId, const QJsonArray& args)
{
    Middleware& m = mw();
    Object* o = nullptr;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        auto it = m.devices.find(deviceId);
        if (it != m.devices.end())
            o = it->second;
    }
    bool delivered = false;
    middlewareThread().run([&] {
        // Looked up on the middleware thread, not before the hand-over, so connections made or
        // removed by deliveries that ran earlier are taken into account.
        const std::vector<Connection> found = o ? connectionsOf(o, name) : std::vector<Connection>();
        if (found.empty()) {
            record(QStringLiteral("dropped"), {{QStringLiteral("signal"), name}, {QStringLiteral("dev"), deviceId}});
            return;
        }
        delivered = true;
        for (const Connection& c : found)
            invoke(c, args);
    });
    return delivered;
}

// Sends the value to the listeners registered on this one device. For an unknown id the list stays
// empty and nothing is called.
void status(const QString& deviceId, int value)
{
    Middleware& m = mw();
    Object* o = nullptr;
    std::vector<OVDevStatusListener> listeners;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        auto it = m.devices.find(deviceId);
        if (it != m.devices.end()) {
            o = it->second;
            listeners = snapshot(o->statusListeners);
        }
    }
    middlewareThread().run([&] {
        for (const auto& l : listeners)
            if (l.callback)
                l.callback(reinterpret_cast<OVDev*>(o), value, l.user_data);
    });
}

// Reports that a device went away without forgetting it: the object stays in the device map, so
// its handle remains valid and attaching the same id again reuses it.
void detach(const std::optional<QString>& deviceId)
{
    Middleware& m = mw();
    Object* o = nullptr;
    std::vector<OVDevDetachListener> listeners;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        if (deviceId) {
            auto it = m.devices.find(*deviceId);
            if (it != m.devices.end()) {
                o = it->second;
                listeners = snapshot(o->detachListeners);
            }
        } else {
            // A null device reaches every detach listener there is.
            for (const auto& d : m.devices)
                for (const auto& l : snapshot(d.second->detachListeners))
                    listeners.push_back(l);
        }
    }
    middlewareThread().run([&] {
        // For a null device the handle passed is null too. A record registered on two devices was
        // collected once from each, so it is called twice.
        for (const auto& l : listeners)
            if (l.callback)
                l.callback(reinterpret_cast<OVDev*>(o), l.user_data);
    });
}

void coreEvent(int event, const QString& eventText)
{
    Middleware& m = mw();
    std::vector<OVCoreEventsListener> listeners;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        listeners = snapshot(m.eventsListeners);
    }
    const QByteArray utf8 = eventText.toUtf8();
    // A null string gives the listeners a null pointer, an empty one a pointer to "". The UTF-8
    // buffer is a local that outlives the call because run() waits.
    const char* p = eventText.isNull() ? nullptr : utf8.constData();
    OVCore* core = reinterpret_cast<OVCore*>(m.core);
    middlewareThread().run([&] {
        for (const auto& l : listeners)
            if (l.callback)
                l.callback(core, event, p, l.user_data);
    });
}

void pbInfo(int type, bool data)
{
    Middleware& m = mw();
    std::vector<OVPbEventsListener> listeners;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        listeners = snapshot(m.pbEventsListeners);
    }
    // The plug-in only tests the data pointer; a few zero bytes stand for it.
    static char payload[64] = {0};
    OVPb* pb = reinterpret_cast<OVPb*>(m.pb);
    middlewareThread().run([&] {
        for (const auto& l : listeners)
            if (l.callback)
                l.callback(pb, type, data ? reinterpret_cast<OVPbInfoData*>(payload) : nullptr, l.user_data);
    });
}

void pbStatus(int value)
{
    Middleware& m = mw();
    std::vector<OVPbStatusListener> listeners;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        listeners = snapshot(m.pbStatusListeners);
    }
    OVPb* pb = reinterpret_cast<OVPb*>(m.pb);
    middlewareThread().run([&] {
        for (const auto& l : listeners)
            if (l.callback)
                l.callback(pb, value, l.user_data);
    });
}

// Occupies the middleware thread for the whole function. A signal() or status() made inside finds
// itself on that thread and runs inline, so no delivery from another thread can slip in between.
void burst(const std::function<void()>& deliveries)
{
    middlewareThread().run(deliveries);
}

// Gives null for an id not attached since the last reset.
void* deviceHandle(const QString& id)
{
    Middleware& m = mw();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.devices.find(id);
    return it == m.devices.end() ? nullptr : it->second;
}

// An unknown id gives 0; a device that was attached but never referenced by the plug-in gives 1.
int refCount(const QString& id)
{
    Middleware& m = mw();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.devices.find(id);
    return it == m.devices.end() ? 0 : it->second->refs;
}

bool isConnected(const QString& deviceId, const QString& signalName)
{
    // deviceHandle() has released the mutex again before connectionsOf() locks it; holding it
    // across both would deadlock.
    Object* o = static_cast<Object*>(deviceHandle(deviceId));
    return o && !connectionsOf(o, signalName).empty();
}

// Names a handle for the trace and copes with any pointer value, since it only compares addresses.
// Live handles are tried first through the map; older ones need the walk over all objects.
QJsonValue objectName(const void* object)
{
    if (!object)
        return QJsonValue::Null;
    if (QJsonValue other = frameworkObjectName(object); !other.isNull())
        return other;
    Middleware& m = mw();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (Object* o = find(m, object))
        return o->name;
    for (const auto& o : m.allObjects)
        if (o.get() == object)
            return o->name; // a handle from before the last reset
    return QStringLiteral("<unknown>");
}

} // namespace sim

// ---- The middleware's C interface ----

using namespace sim;
using namespace sim::detail;

extern "C" {

// The platform settings can make creation fail, which shows as null. Otherwise each call returns
// the same object until the next reset. The call is recorded in both cases.
OVIpcConnection* ov_ipc_connection_create(void)
{
    recordCall("ov_ipc_connection_create", {});
    return platform().ipc_connection ? reinterpret_cast<OVIpcConnection*>(mw().ipc) : nullptr;
}

void ov_ipc_media_client_init(OVIpcConnection* connection)
{
    recordCall("ov_ipc_media_client_init", {nameOf(connection)});
}

OVPb* ov_pb_create(void)
{
    recordCall("ov_pb_create", {});
    return platform().pb_create ? reinterpret_cast<OVPb*>(mw().pb) : nullptr;
}

void ov_pb_register_events_listener(OVPb* pb, OVPbEventsListener* listener)
{
    // Recorded before the lock is taken, because nameOf() needs the same mutex. The other
    // functions here keep this order.
    recordCall("ov_pb_register_events_listener", {nameOf(pb)});
    std::lock_guard<std::mutex> lock(mw().mutex);
    addListener(mw().pbEventsListeners, listener);
}

void ov_pb_register_status_listener(OVPb* pb, OVPbStatusListener* listener)
{
    recordCall("ov_pb_register_status_listener", {nameOf(pb)});
    std::lock_guard<std::mutex> lock(mw().mutex);
    addListener(mw().pbStatusListeners, listener);
}

void ov_core_register_events_listener(OVCoreEventsListener* listener)
{
    recordCall("ov_core_register_events_listener", {});
    std::lock_guard<std::mutex> lock(mw().mutex);
    addListener(mw().eventsListeners, listener);
}

void ov_core_register_devices_listener(OVCoreDevicesListener* listener)
{
    recordCall("ov_core_register_devices_listener", {});
    std::lock_guard<std::mutex> lock(mw().mutex);
    addListener(mw().devicesListeners, listener);
}

// A handle that is not live is still recorded, but the listener is then not stored anywhere.
void ov_dev_register_status_listener(OVDev* dev, OVDevStatusListener* listener)
{
    recordCall("ov_dev_register_status_listener", {nameOf(dev)});
    std::lock_guard<std::mutex> lock(mw().mutex);
    if (Object* o = find(mw(), dev))
        addListener(o->statusListeners, listener);
}

void ov_dev_register_detach_listener(OVDev* dev, OVDevDetachListener* listener)
{
    recordCall("ov_dev_register_detach_listener", {nameOf(dev)});
    std::lock_guard<std::mutex> lock(mw().mutex);
    if (Object* o = find(mw(), dev))
        addListener(o->detachListeners, listener);
}

void ov_misc_set_iap_device_mode(int mode)
{
    recordCall("ov_misc_set_iap_device_mode", {mode});
}

void ov_core_start(void)
{
    recordCall("ov_core_start", {});
    std::lock_guard<std::mutex> lock(mw().mutex);
    // From here on attach() reports to the device listeners; devices attached earlier are not
    // reported afterwards.
    mw().started = true;
}

// Reads name and pointer pairs up to a null name and leaves no trace event. Each pointer is taken
// from the list even when the object is unknown, since skipping one would put the rest out of
// step.
void ov_object_get_properties(void* object, const char* first_name, ...)
{
    Middleware& m = mw();
    std::lock_guard<std::mutex> lock(m.mutex);
    Object* o = find(m, object);
    va_list ap;
    va_start(ap, first_name);
    for (const char* name = first_name; name; name = va_arg(ap, const char*)) {
        const QString key = QString::fromUtf8(name);
        if (isTextProperty(key)) {
            // A text without a value is set to null. Otherwise the caller receives its own copy
            // and has to release it with g_free().
            gchar** out = va_arg(ap, gchar**);
            std::optional<QString> value;
            if (o && key == QLatin1String("type"))
                value = o->type;
            else if (o && key == QLatin1String("serial"))
                value = o->serial;
            else if (o && o->properties.contains(key))
                value = o->properties.value(key).toString();
            if (out)
                *out = value ? g_strdup(value->toUtf8().constData()) : nullptr;
        } else if (isIntProperty(key)) {
            // An integer without a value leaves the caller's variable untouched, so the caller
            // should set a default first. The scenario's iapType wins over one stored as a
            // property.
            int* out = va_arg(ap, int*);
            if (o && out && key == QLatin1String("iapType") && o->iapType)
                *out = *o->iapType;
            else if (o && out && o->properties.contains(key))
                *out = o->properties.value(key).toInt();
        } else {
            break; // the value's type is unknown, so the list cannot be walked further
        }
    }
    va_end(ap);
}

// Stores name and value pairs and records them flat after the object's name: setting "window_x" to
// 5 gives the object, "window_x", 5. An unknown name is recorded with null and ends the list.
void ov_object_set_properties(void* object, const char* first_name, ...)
{
    QJsonArray args{nameOf(object)};
    Middleware& m = mw();
    va_list ap;
    va_start(ap, first_name);
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        Object* o = find(m, object);
        for (const char* name = first_name; name; name = va_arg(ap, const char*)) {
            const QString key = QString::fromUtf8(name);
            QJsonValue value;
            const bool known = isTextProperty(key) || isIntProperty(key);
            if (isTextProperty(key))
                value = text(va_arg(ap, const char*));
            else if (isIntProperty(key))
                value = va_arg(ap, int);
            args.append(key);
            args.append(value);
            if (!known)
                break; // the value's type is unknown, so the list cannot be walked further
            if (o)
                o->properties[key] = value;
        }
    }
    va_end(ap);
    // Recorded once the mutex is free, as the trace's sink runs inside this call and may itself
    // ask about a device.
    recordCall("ov_object_set_properties", args);
}

void* ov_object_ref(void* object)
{
    recordCall("ov_object_ref", {nameOf(object)});
    std::lock_guard<std::mutex> lock(mw().mutex);
    Object* o = find(mw(), object);
    // Both failures return null without counting, so the caller must not release such a reference.
    if (!o || o->refFails)
        return nullptr;
    ++o->refs;
    return object;
}

void ov_object_unref(void* object)
{
    recordCall("ov_object_unref", {nameOf(object)});
    std::lock_guard<std::mutex> lock(mw().mutex);
    if (Object* o = find(mw(), object))
        --o->refs;
}

// Returns 0 when the handle is not live or the name or handler is null. Real ids are never 0, so
// it can stand for "not connected".
uint64_t ov_object_signal_connect(void* object, const char* name, OVSignalHandler handler, void* user_data)
{
    recordCall("ov_object_signal_connect", {nameOf(object), text(name)});
    Middleware& m = mw();
    std::lock_guard<std::mutex> lock(m.mutex);
    Object* o = find(m, object);
    if (!o || !name || !handler)
        return 0;
    // The first id is 4294967296 + 4096 = 4294971392. Cut to 32 bits it becomes 4096, which no
    // connection has.
    const uint64_t id = m.nextId++;
    m.connections[id] = Connection{o, QString::fromUtf8(name), handler, user_data};
    return id;
}

void ov_object_signal_disconnect(uint64_t id)
{
    QJsonArray args{QJsonValue::Null, QJsonValue::Null};
    {
        Middleware& m = mw();
        std::lock_guard<std::mutex> lock(m.mutex);
        auto it = m.connections.find(id);
        if (it != m.connections.end()) {
            // Copied before the erase, which destroys the connection. The name is read directly
            // because nameOf() would lock the held mutex again. An unknown id leaves both
            // arguments null.
            args = QJsonArray{it->second.object->name, it->second.signal};
            m.connections.erase(it);
        }
    }
    recordCall("ov_object_signal_disconnect", args);
}

// Only a null device fails; the content of the mode is recorded but not judged. The other device
// requests below follow the same rule.
int ov_dev_carplay_change_resource_mode(OVDev* dev, OVCarplayResourceMode* mode)
{
    recordCall("ov_dev_carplay_change_resource_mode", {nameOf(dev), bytes(mode)});
    return dev ? 0 : -1;
}

int ov_dev_carplay_change_app_mode(OVDev* dev, OVCarplayAppMode* mode)
{
    recordCall("ov_dev_carplay_change_app_mode", {nameOf(dev), bytes(mode)});
    return dev ? 0 : -1;
}

int ov_misc_carplay_init_modes(OVCarplayInitModes* modes)
{
    recordCall("ov_misc_carplay_init_modes", {bytes(modes)});
    return 0;
}

int ov_dev_carplay_request_ui(OVDev* dev, const char* url)
{
    recordCall("ov_dev_carplay_request_ui", {nameOf(dev), text(url)});
    return dev ? 0 : -1;
}

int ov_dev_carplay_request_siri_button_down(OVDev* dev)
{
    recordCall("ov_dev_carplay_request_siri_button_down", {nameOf(dev)});
    return dev ? 0 : -1;
}

int ov_dev_carplay_request_siri_button_up(OVDev* dev)
{
    recordCall("ov_dev_carplay_request_siri_button_up", {nameOf(dev)});
    return dev ? 0 : -1;
}

int ov_dev_carplay_send_signal_touch(OVDev* dev, int press, int x, int y)
{
    recordCall("ov_dev_carplay_send_signal_touch", {nameOf(dev), press, x, y});
    return dev ? 0 : -1;
}

int ov_dev_carplay_set_night_mode(OVDev* dev, gboolean night)
{
    // A gboolean is an int, so any nonzero value is recorded as true.
    recordCall("ov_dev_carplay_set_night_mode", {nameOf(dev), night != FALSE});
    return dev ? 0 : -1;
}

int ov_dev_carplay_send_media_button(OVDev* dev, int state)
{
    recordCall("ov_dev_carplay_send_media_button", {nameOf(dev), state});
    return dev ? 0 : -1;
}

int ov_dev_carplay_send_phone_button(OVDev* dev, int state)
{
    recordCall("ov_dev_carplay_send_phone_button", {nameOf(dev), state});
    return dev ? 0 : -1;
}

int ov_dev_write_location_data(OVDev* iap2_dev, const char* sentence)
{
    recordCall("ov_dev_write_location_data", {nameOf(iap2_dev), text(sentence)});
    return iap2_dev ? 0 : -1;
}

void ov_misc_set_righthand(int right)
{
    recordCall("ov_misc_set_righthand", {right});
}

void ov_misc_save_pb(OVPb* pb)
{
    recordCall("ov_misc_save_pb", {nameOf(pb)});
}

void ov_misc_set_bluetoothids(const char* ids)
{
    recordCall("ov_misc_set_bluetoothids", {text(ids)});
}

} // extern "C"
