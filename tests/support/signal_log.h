// Signals of an object as "name" or "name(args)", in the order they were
// emitted, from any thread; each also goes into the simulation's trace as a
// "signal" event, so it can be ordered against the platform calls.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <mutex>

class QThread;

namespace tst {

class SignalLog : public QObject
{
public:
    // Every signal `source` declares, or only those named in `only`.
    explicit SignalLog(QObject* source, const QStringList& only = {});

    QStringList entries() const;
    // The entries so far, forgotten here.
    QStringList take();
    // The thread each entry was emitted on.
    QList<QThread*> threads() const;
    // Called for every entry, on the emitting thread.
    std::function<void(const QString&)> onEntry;

    int qt_metacall(QMetaObject::Call call, int id, void** argv) override;

private:
    QObject* m_source;
    mutable std::mutex m_mutex;
    QStringList m_entries;
    QList<QThread*> m_threads;
};

} // namespace tst
