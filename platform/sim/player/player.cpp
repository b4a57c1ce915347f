/*
 * Carries out scenario steps one at a time against the simulated head unit. step() plays the
 * audio-source, positioning and waiting steps itself and passes the rest to middleware(), which a
 * burst also calls for its inner steps. Waiting runs a nested event loop on the calling thread, so
 * a slot can call stop() meanwhile; m_waiting points at that loop, and m_stopped, once set, makes
 * the remaining steps return 0 without effect.
 */
#include "player.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

bool PhonePlayer::plays(Step::Kind kind)
{
    return kind != Step::Start && kind != Step::Hmi && kind != Step::Qml && kind != Step::Note && kind != Step::Tick;
}

void PhonePlayer::settle()
{
    // Timers wait for wait_ms; a few rounds deliver what the deliveries queued.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
}

void PhonePlayer::stop()
{
    m_stopped = true;
    if (m_waiting)
        m_waiting->quit();
}

void PhonePlayer::runFor(int ms)
{
    if (m_stopped)
        return;
    QEventLoop loop;
    // With the loop as its context, the timer is dropped if stop() ends the wait early and the
    // loop is destroyed.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    m_waiting = &loop;
    loop.exec();
    // The loop lives on this stack frame, so stop() must not find the pointer after the return.
    m_waiting = nullptr;
    settle();
}

void PhonePlayer::middleware(const Step& s)
{
    switch (s.kind) {
    case Step::Attach:
        sim::attach(s.device, s.number, s.flag);
        break;
    case Step::Signal:
        sim::signal(s.name, s.dev, s.args);
        break;
    case Step::Status:
        sim::status(s.dev, s.number);
        break;
    case Step::Detach:
        sim::detach(s.detachId);
        break;
    case Step::CoreEvent:
        sim::coreEvent(s.number, s.text);
        break;
    case Step::PbInfo:
        sim::pbInfo(s.number, s.flag);
        break;
    case Step::PbStatus:
        sim::pbStatus(s.number);
        break;
    default:
        break;
    }
}

// A text the feed did not take: why, when the feed client could not connect.
int PhonePlayer::gpsFailed(const Step& s, const QString& what) const
{
    const std::string why = sim::gpsFeedProblem();
    std::fprintf(stderr, "%s: step %s: %s%s%s\n", qPrintable(m_scenario.file), qPrintable(s.label), qPrintable(what),
                 why.empty() ? "" : ": ", why.c_str());
    return 1;
}

int PhonePlayer::step(const Step& s)
{
    if (m_stopped)
        return 0;
    switch (s.kind) {
    case Step::Source:
        sim::sourceRequest(s.number, s.action, s.power);
        break;
    case Step::Gps:
        if (!sim::gpsSend(s.gpsText))
            return gpsFailed(s, QStringLiteral("gps: the library did not take the text in"));
        break;
    case Step::GpsCapture: {
        // Read while it plays, one chunk ahead at most, so a long capture keeps memory flat.
        CaptureReader reader;
        QByteArray chunk;
        // Reading the first chunk ahead of the loop makes a capture without usable lines fail; the
        // reader's error is then empty.
        if (!reader.open(s.capture) || !reader.next(chunk)) {
            std::fprintf(stderr, "%s: step %s: gps_capture: cannot read \"%s\" any more: %s\n",
                         qPrintable(m_scenario.file), qPrintable(s.label), qPrintable(s.capture),
                         qPrintable(reader.error().isEmpty() ? QStringLiteral("it holds no GNRMC line") : reader.error()));
            return 1;
        }
        for (size_t i = 0; !m_stopped; ++i) {
            if (!sim::gpsSend(chunk))
                return gpsFailed(s, QStringLiteral("gps_capture: the library did not take chunk %1 in").arg(i + 1));
            settle();
            // The next chunk is read before the wait, so no wait follows the last one: with
            // chunkLimit 3, chunks 0, 1 and 2 go out with two waits between them. A negative limit
            // plays to the end of the file.
            if ((s.chunkLimit >= 0 && i + 1 >= size_t(s.chunkLimit)) || !reader.next(chunk))
                break;
            runFor(s.intervalMs);
        }
        // next() returns false both at the end and on a read failure; only the error text tells
        // them apart.
        if (!reader.error().isEmpty()) {
            std::fprintf(stderr, "%s: step %s: gps_capture: cannot read \"%s\": %s\n", qPrintable(m_scenario.file),
                         qPrintable(s.label), qPrintable(s.capture), qPrintable(reader.error()));
            return 1;
        }
        break;
    }
    case Step::GpsClose:
        sim::gpsClose();
        break;
    case Step::GpsService:
        sim::gpsService(s.flag);
        break;
    case Step::Burst:
        // Inner steps bypass step(), so nothing settles between them.
        sim::burst([&] {
            for (const Step& inner : s.burst)
                middleware(inner);
        });
        break;
    case Step::WaitMs:
        runFor(s.number);
        break;
    default:
        middleware(s);
        break;
    }
    // With ticks the runner lets the Qt event loop deliver at the next step,
    // after a tick that came before the deliveries in the car.
    if (!m_scenario.ticks)
        settle();
    return 0;
}
