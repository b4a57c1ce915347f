/*
 * Follows the signals of another object by method index and turns each emission into a text entry.
 * The constructor makes the connections, and qt_metacall() then builds the entry, stores it beside
 * the emitting thread under one mutex and passes it to onEntry. The source is a raw pointer read
 * at every emission, so it has to be alive then.
 */
#include "signal_log.h"

#include <QJsonObject>
#include <QMetaMethod>
#include <QThread>

#include "sim.h"

namespace tst {

SignalLog::SignalLog(QObject* source, const QStringList& only) : m_source(source)
{
    // Each signal of the source reaches qt_metacall() below under an id past
    // this object's own methods, so no meta-object of ours is needed.
    const QMetaObject* mo = source->metaObject();
    // Starts past the inherited methods, so base class signals such as destroyed() are not
    // followed.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() != QMetaMethod::Signal)
            continue;
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(m.name())))
            continue;
        // QObject::qt_metacall() takes its own method count off again: with a count of 5, signal 7
        // is connected as 12 and arrives as 7. The connection is direct because argv lives only as
        // long as the emission.
        QMetaObject::connect(source, i, this, metaObject()->methodCount() + i, Qt::DirectConnection);
    }
}

QStringList SignalLog::entries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

QStringList SignalLog::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList out;
    out.swap(m_entries);
    // Emptied together with the entries, so an index means the same emission in both lists.
    m_threads.clear();
    return out;
}

QList<QThread*> SignalLog::threads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads;
}

int SignalLog::qt_metacall(QMetaObject::Call call, int id, void** argv)
{
    id = QObject::qt_metacall(call, id, argv);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod)
        return id;
    const QMetaMethod m = m_source->metaObject()->method(id);
    QString entry = QString::fromLatin1(m.name());
    if (m.parameterCount() > 0) {
        QStringList args;
        for (int p = 0; p < m.parameterCount(); ++p) {
            const int type = m.parameterType(p);
            // argv[0] is the place for a return value, so parameter p is at p + 1.
            if (type == QMetaType::Int)
                args << QString::number(*static_cast<int*>(argv[p + 1]));
            else if (type == QMetaType::QString)
                args << *static_cast<QString*>(argv[p + 1]);
            else
                args << QStringLiteral("?");
        }
        entry += QLatin1Char('(') + args.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    {
        // Recorded under the lock, so the trace has the entries' order.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries << entry;
        m_threads << QThread::currentThread();
        sim::record(QStringLiteral("signal"), QJsonObject{{QStringLiteral("name"), entry}});
    }
    // Runs after the lock is released, so the callback may call entries() or take(); the mutex is
    // not recursive.
    if (onEntry)
        onEntry(entry);
    return -1;
}

} // namespace tst
