// Watches every signal of an object from a given method on, and hands each
// emission, with its arguments as JSON values, to a sink in the emitting
// thread. The simulation's trace and the plug-in's recorder both write the
// control object's signals through it, so their `qml` lines agree.
#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QMetaMethod>
#include <QObject>
#include <QVariant>

#include <functional>
#include <vector>

class SignalWatch : public QObject
{
public:
    using Sink = std::function<void(const char* signal, const QJsonArray& args)>;

    explicit SignalWatch(Sink sink) : m_sink(std::move(sink)) {}

    void watch(QObject* object, int firstMethod)
    {
        const QMetaObject* mo = object->metaObject();
        for (int i = firstMethod; i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.methodType() != QMetaMethod::Signal)
                continue;
            const int slot = QObject::staticMetaObject.methodCount() + int(m_signals.size());
            m_signals.push_back(m);
            QMetaObject::connect(object, i, this, slot, Qt::DirectConnection);
        }
    }

    int qt_metacall(QMetaObject::Call call, int id, void** a) override
    {
        id = QObject::qt_metacall(call, id, a);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod)
            return id;
        if (size_t(id) < m_signals.size()) {
            const QMetaMethod& m = m_signals[size_t(id)];
            QJsonArray args;
            for (int i = 0; i < m.parameterCount(); ++i) {
                const int type = m.parameterType(i);
                if (type == QMetaType::Char || m.parameterTypes().at(i) == "char*") {
                    const char* text = *static_cast<char**>(a[i + 1]);
                    args.append(text ? QJsonValue(QString::fromUtf8(text)) : QJsonValue(QJsonValue::Null));
                } else {
                    args.append(QJsonValue::fromVariant(QVariant(type, a[i + 1])));
                }
            }
            m_sink(m.name().constData(), args);
        }
        return -1;
    }

private:
    Sink m_sink;
    std::vector<QMetaMethod> m_signals;
};
