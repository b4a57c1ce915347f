// Location delivery: the writer's clock arithmetic and time fields, and the
// writer thread against the simulated middleware.
#include <QtTest>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <thread>

#include "location/nmea/location_clock.h"
#include "sim_core.h"

namespace {
// One entry per call, in call order: element 0 is the device's name, element 1 the sentence.
std::vector<QJsonArray> writes()
{
    return sim::calls("ov_dev_write_location_data");
}

// The simulated phone's iAP2 link, bound to the core as the attach does.
OVDev* bindLink(CCarplayLib* core)
{
    // The device has to be attached first, as the handle is looked up by its name.
    sim::attach({"phone", QStringLiteral("iap2"), 2, QStringLiteral("S1")});
    OVDev* link = static_cast<OVDev*>(sim::deviceHandle("phone"));
    // The core's threads share the link and its status, so both change under one hold of the lock
    // and no thread sees one without the other.
    std::lock_guard<std::mutex> lock(core->m_state_mutex);
    core->m_iap2 = link;
    core->m_iap2connect_status = true;
    return link;
}

// Tells what the core has on record, not whether the thread still executes: a writer that ended by
// itself counts as running until it is stopped.
bool writerRunning(CCarplayLib* core)
{
    std::lock_guard<std::mutex> lock(core->m_state_mutex);
    return core->m_location_status && core->m_location_thread != 0;
}
} // namespace

class TstLocation : public QObject
{
    Q_OBJECT

private slots:
    void alignment_data();
    void alignment();
    void dateField_data();
    void dateField();
    void timeFields_data();
    void timeFields();
    void fieldsLikeQtFormatting();
    void sentencesInOrderAtOnePhase_data();
    void sentencesInOrderAtOnePhase();
    void twoStartsMakeOneThread();
    void stopThenStartMakesANewThread();
    void stopWhileIdleDoesNothing();
    void nothingSentAfterStopReturns();
    void stopEndsTheSleep();
    void writerAsksForRealTimePriority();
    void writerLockIsPriorityInheriting();
    void writerLockLendsItsPriority();
    void linkRemovedWhileWriterRuns();
    void writerEndsByItselfWithoutLink();
    void vehicleStatusRequestsIgnored();
};

void TstLocation::alignment_data()
{
    // A clock reading at second 100 plus `readNs`; the first cycle wakes at
    // `firstNs` (-1: no sleep), every later one at 101.500.
    QTest::addColumn<long>("readNs");
    QTest::addColumn<long long>("firstNs");
    // From 100.200 the half second is still ahead, so the wake is at 100.500; from 100.750 in the
    // next row it has passed, so the wake is at 101.500.
    QTest::newRow("200 ms past the second") << 200000000L << 100500000000LL;
    QTest::newRow("750 ms past the second") << 750000000L << 101500000000LL;
    QTest::newRow("at the half second") << 500000000L << -1LL;
    // The decision is made in whole milliseconds: 500999999 ns still counts as 500 ms and needs no
    // sleep, while 501000000 ns in a later row has missed the half second and waits for the next.
    QTest::newRow("late within the half second's millisecond") << 500999999L << -1LL;
    QTest::newRow("at the full second") << 0L << 100500000000LL;
    QTest::newRow("just before the half second") << 499999999L << 100500000000LL;
    QTest::newRow("501 ms") << 501000000L << 101500000000LL;
    QTest::newRow("last nanosecond of the second") << 999999999L << 101500000000LL;
}

void TstLocation::alignment()
{
    QFETCH(long, readNs);
    QFETCH(long long, firstNs);
    // The LL factor makes the product 64 bits wide even where time_t is not; 100 s is already
    // 100000000000 ns, far beyond 32 bits.
    auto ns = [](const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; };
    const timespec reading{100, readNs};
    const std::optional<timespec> first = first_cycle_deadline(reading);
    // An empty result means the first cycle runs at once; -1 stands for it because no deadline
    // here can be negative.
    QCOMPARE(first ? ns(*first) : -1LL, firstNs);
    // A later cycle wakes at the half second of the next second, however
    // far into this one the clock was read.
    QCOMPARE(ns(next_cycle_deadline(reading)), 101500000000LL);
}

void TstLocation::dateField_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("date");
    // Day, month and two-digit year, each padded to two characters: 5 March 2024 gives 05, 03 and
    // 24.
    QTest::newRow("fifth of March 2024") << 2024 << 3 << 5 << "050324";
    QTest::newRow("year ending in 05 keeps its zero") << 2005 << 11 << 30 << "301105";
    QTest::newRow("year 2000") << 2000 << 1 << 1 << "010100";
}

void TstLocation::dateField()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QString, date);
    QCOMPARE(nmea_date_text(year, month, day), date);
}

void TstLocation::timeFields_data()
{
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("nmea");
    QTest::addColumn<QString>("pascd");
    // The NMEA time keeps two digits of the phase, 503 giving .50, while the other text keeps all
    // three after the seconds of the day: 1 * 3600 + 2 * 60 + 3 = 3723.
    QTest::newRow("phase 503 after a 300 ms alignment") << 1 << 2 << 3 << 503 << "010203.50" << "3723.503";
    QTest::newRow("phase 500 of the replay") << 12 << 34 << 56 << 500 << "123456.50" << "45296.500";
    QTest::newRow("midnight") << 0 << 0 << 0 << 500 << "000000.50" << "0.500";
    // The last digit is cut, not rounded: 999 gives .99 and never carries into the next second,
    // which here would be the next day.
    QTest::newRow("last second of the day") << 23 << 59 << 59 << 999 << "235959.99" << "86399.999";
    QTest::newRow("one-digit phase loses its digit") << 10 << 0 << 0 << 7 << "100000." << "36000.7";
}

void TstLocation::timeFields()
{
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    QFETCH(int, phase);
    QFETCH(QString, nmea);
    QFETCH(QString, pascd);
    QCOMPARE(nmea_time_text(hour, minute, second, phase), nmea);
    QCOMPARE(pascd_time_text(hour * 3600 + minute * 60 + second, phase), pascd);

    // The same values once more through the core, to show that its members hold what the free
    // functions return.
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    core->carplay_set_location_time(2024, 3, 5, hour, minute, second, phase);
    QCOMPARE(core->m_nmea_time, nmea);
    QCOMPARE(core->m_pascd_time, pascd);
    QCOMPARE(core->m_nmea_date, QString("050324"));
    QCOMPARE(core->m_msec_phase, phase);
}

void TstLocation::fieldsLikeQtFormatting()
{
    // The fields are written without Qt's formatting; they must read as the
    // Qt composition they were first defined by, in range and beyond it.
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // The remainder of a negative year is negative in C++, so 100 is added before the second
    // remainder: -3 gives 97.
    auto date = [&](int y, int m, int d) { return two(d) + two(m) + two(((y % 100) + 100) % 100); };
    auto nmea = [&](int h, int m, int s, int p) { return two(h) + two(m) + two(s) + '.' + QString::number(p).chopped(1); };
    // Six significant digits hold every whole second of a day, at most 86399, but 1000000 turns
    // into 1e+06; the written text must follow that too.
    auto pascd = [](double s, int p) { return QString::number(s, 'g', 6) + '.' + QString::number(p); };

    // Months 0 and 13 and days -1 and 32 are deliberate: the function only formats and doesn't
    // check for a real date.
    for (int year : {1970, 1999, 2000, 2024, 2105, -3})
        for (int month = 0; month <= 13; ++month)
            for (int day = -1; day <= 32; ++day)
                QCOMPARE(nmea_date_text(year, month, day), date(year, month, day));
    // A step of 7 shares no factor with 60, so every second of a minute and every minute of the
    // day comes up without running all 86400 values.
    for (int second = 0; second < 24 * 3600; second += 7)
        for (int phase : {0, 7, 50, 500, 503, 999}) {
            const int h = second / 3600, m = second / 60 % 60, s = second % 60;
            QCOMPARE(nmea_time_text(h, m, s, phase), nmea(h, m, s, phase));
            QCOMPARE(pascd_time_text(second, phase), pascd(second, phase));
        }
    // Negative phases lose their last character as well, -12 giving -1. Second 60, as in a leap
    // second, is written as it stands.
    for (int phase = -12; phase < 1000; ++phase) {
        QCOMPARE(nmea_time_text(23, 59, 60, phase), nmea(23, 59, 60, phase));
        QCOMPARE(pascd_time_text(86399, phase), pascd(86399, phase));
    }
    // Two is a least width, not a limit: hour 100 keeps its three digits, and -1 already fills
    // both places.
    QCOMPARE(nmea_time_text(100, -1, 7, 500), nmea(100, -1, 7, 500));
    for (double seconds : {-0.0, -1.0, 0.5, 86399.5, 999999.0, 1e6, 123456789.0})
        QCOMPARE(pascd_time_text(seconds, 500), pascd(seconds, 500));
}

void TstLocation::sentencesInOrderAtOnePhase_data()
{
    // The mask doesn't choose the sentences: every row, even the one asking for nothing, expects
    // the same three per cycle.
    QTest::addColumn<int>("mask");
    QTest::newRow("GGA only asked") << 0x01;
    QTest::newRow("everything asked") << 0x1f;
    QTest::newRow("nothing asked") << 0x00;
}

void TstLocation::sentencesInOrderAtOnePhase()
{
    QFETCH(int, mask);
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    // Bound before the start, because a writer that finds no link ends after its first analysis
    // and sends nothing.
    bindLink(core);
    core->cp_Lib_startlocationinfo(nullptr, static_cast<uint8_t>(mask), nullptr);
    // Six sentences make two full cycles, the fewest that can show the phase staying the same from
    // one to the next.
    QTRY_VERIFY_WITH_TIMEOUT(writes().size() >= 6, 5000);
    // Stopped before the list is taken, so that it can't grow while it is checked. The count must
    // still divide by three: a stop doesn't cut a cycle short.
    core->carplay_Lib_stopLocation();

    const std::vector<QJsonArray> sent = writes();
    QVERIFY2(sent.size() % 3 == 0, qPrintable(QString::number(sent.size())));
    const char* order[] = {"$GPGGA,", "$GPRMC,", "$PASCD,"};
    QString phase;
    for (size_t i = 0; i < sent.size(); ++i) {
        const QString sentence = sent[i].at(1).toString();
        QCOMPARE(sent[i].at(0).toString(), QString("phone"));
        QVERIFY2(sentence.startsWith(order[i % 3]), qPrintable(sentence));
        QVERIFY2(tst::sentenceFault(sentence).isEmpty(), qPrintable(tst::sentenceFault(sentence)));
        if (i % 3 == 2) {
            // Every cycle carries the millisecond phase of the first, at or past the half second.
            const QString ending = tst::fieldOf(sentence, 1).section('.', 1);
            if (phase.isEmpty())
                phase = ending;
            QCOMPARE(ending, phase);
            QVERIFY2(phase.toInt() >= 500, qPrintable(phase));
            // Two places back is the GGA of the same cycle. Its time has the phase without the
            // last digit, so 503 here must be 50 there.
            QCOMPARE(tst::fieldOf(sent[i - 2].at(1).toString(), 1).section('.', 1), phase.chopped(1));
        }
    }
    // The sentences must all come from the writer's own thread, not from the thread that called
    // the start.
    for (const sim::Event& event : sim::events()) {
        if (event.kind == "call" && event.fields.value("api") == "ov_dev_write_location_data")
            QCOMPARE(event.thread, QString("writer"));
    }
}

void TstLocation::twoStartsMakeOneThread()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    bindLink(core);
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    // Kept to compare after the second start, which must leave the running thread in place and not
    // replace its handle.
    const pthread_t first = core->m_location_thread;
    QVERIFY(first != 0);
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    QVERIFY(pthread_equal(core->m_location_thread, first));
    QTRY_VERIFY_WITH_TIMEOUT(writes().size() >= 3, 5000);
    core->cp_Lib_stoplocationinfo(nullptr, nullptr);
    // One thread sends one triple per cycle, never two.
    QVERIFY2(writes().size() % 3 == 0 && writes().size() <= 6, qPrintable(QString::number(writes().size())));
}

void TstLocation::stopThenStartMakesANewThread()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    bindLink(core);
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    core->cp_Lib_stoplocationinfo(nullptr, nullptr);
    // Checked with no wait in between: the stop itself clears the status and the handle, and the
    // next start relies on both.
    QVERIFY(!writerRunning(core));
    QCOMPARE(core->m_location_thread, pthread_t(0));

    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    QVERIFY(writerRunning(core));
    QTRY_VERIFY_WITH_TIMEOUT(writes().size() >= 3, 5000);
    core->carplay_Lib_stopLocation();
}

void TstLocation::stopWhileIdleDoesNothing()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    // Two samples give the count a value that a stop could wrongly clear.
    core->get_speed(64 * 30);
    core->get_speed(64 * 31);
    core->cp_Lib_stoplocationinfo(nullptr, nullptr);
    core->carplay_Lib_stopLocation();
    core->stopLocationWriter(true);
    // With no writer to end, none of the three ways to stop touches the count;
    // nothingSentAfterStopReturns() shows the other case, where ending a running writer sets it to
    // 0.
    QCOMPARE(core->m_speed_count, 2);
    QVERIFY(!writerRunning(core));
}

void TstLocation::nothingSentAfterStopReturns()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    bindLink(core);
    core->get_speed(64 * 30);
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(writes().size() >= 3, 5000);
    core->stopLocationWriter(true);
    // Taken straight after the stop returns: a write still under way at that moment would show up
    // as a higher count after the wait.
    const size_t sent = writes().size();
    QCOMPARE(core->m_speed_count, 0);
    QTest::qWait(1200); // longer than a cycle
    QCOMPARE(writes().size(), sent);
}

void TstLocation::stopEndsTheSleep()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    bindLink(core);
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(writes().size() >= 3, 5000);
    // The writer now sleeps toward the next half second, about a second away.
    QElapsedTimer stop;
    stop.start();
    core->stopLocationWriter(true);
    // Waiting out the sleep would take nearly a second, so a stop within 500 ms must have woken
    // the thread.
    QVERIFY2(stop.elapsed() < 500, qPrintable(QString::number(stop.elapsed())));
    // Still one cycle's worth: the woken writer has to leave without sending another triple.
    QCOMPARE(writes().size(), size_t(3));
}

void TstLocation::writerAsksForRealTimePriority()
{
    // Whether this process may have a real-time priority at all, asked on a
    // thread of its own.
    bool allowed = false;
    // The priority would stay with the thread that asked for it, so a short-lived thread asks and
    // the test's own keeps its normal policy.
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = 1;
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    // Joined before `allowed` is read, which makes the probe's plain write visible here.
    probe.join();

    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    bindLink(core);
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(writes().size() >= 3, 5000);
    int policy = -1;
    sched_param param{};
    // Asked while the writer lives: the stop below ends the thread and clears the handle, and a
    // joined thread's handle must not be used.
    QCOMPARE(pthread_getschedparam(core->m_location_thread, &policy, &param), 0);
    core->stopLocationWriter(true);
    // Either answer of the system is accepted, so the test also runs without privileges; what
    // counts is that the writer's policy matches what the probe was allowed.
    if (allowed) {
        QCOMPARE(policy, SCHED_FIFO);
        QCOMPARE(param.sched_priority, 1);
    } else {
        // Refused: it runs as any other thread, and still sends.
        QCOMPARE(policy, SCHED_OTHER);
    }
}

void TstLocation::writerLockIsPriorityInheriting()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    QCOMPARE(core->m_analysis_mutex.protocol(), PTHREAD_PRIO_INHERIT);
    // Still recursive: one caller holds it across several operations, and no other thread gets in.
    bool taken = true;
    {
        CCarplayLib::AnalysisLock outer(core->m_analysis_mutex);
        // The same thread locks again; a mutex that isn't recursive would block here for good or
        // report an error.
        CCarplayLib::AnalysisLock inner(core->m_analysis_mutex);
        // Tried from another thread, since the owner's own try_lock() would succeed on a recursive
        // mutex. `taken` starts as true, so only a refused attempt can make it false.
        std::thread([&] { taken = core->m_analysis_mutex.try_lock(); }).join();
    }
    QVERIFY(!taken);
    // Both holds are gone now, so another thread must get in. It also unlocks there, as only the
    // owning thread may.
    std::thread([&] {
        taken = core->m_analysis_mutex.try_lock();
        if (taken)
            core->m_analysis_mutex.unlock();
    }).join();
    QVERIFY(taken);
}

// On one CPU: a normal thread holds the writer's lock, a busy real-time
// thread below the writer takes the CPU, then the writer asks for the lock.
// The holder, lent the writer's priority, finishes and lets go while the
// busy thread still spins; a plain mutex leaves the writer waiting until the
// busy thread gives up (its bound, 300 ms; the kernel's own relief for starved
// normal threads comes later, if at all).
void TstLocation::writerLockLendsItsPriority()
{
    bool allowed = false;
    std::thread([&] {
        sched_param param{};
        param.sched_priority = 1;
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }).join();
    if (!allowed)
        QSKIP("SCHED_FIFO refused: needs root or CAP_SYS_NICE");
    // The three on one CPU, this thread off it, so that it can start them while the busy one spins.
    cpu_set_t mine, others;
    // The process may be confined to some CPUs, so the choice below is made from this mask and not
    // from all that the machine has.
    QCOMPARE(pthread_getaffinity_np(pthread_self(), sizeof mine, &mine), 0);
    const int here = sched_getcpu();
    int cpu = -1;
    for (int i = 0; i < CPU_SETSIZE && cpu < 0; ++i)
        if (CPU_ISSET(i, &mine) && i != here)
            cpu = i;
    if (cpu < 0)
        QSKIP("needs two CPUs");
    others = mine;
    CPU_CLR(cpu, &others);
    QCOMPARE(pthread_setaffinity_np(pthread_self(), sizeof others, &others), 0);
    // Puts the old mask back however the function is left; the tests after this one run on the
    // same thread.
    struct Restore
    {
        cpu_set_t set;
        ~Restore() { pthread_setaffinity_np(pthread_self(), sizeof set, &set); }
    } restore{mine};
    // The priority first: a normal thread moved onto the busy CPU would never get to raise it.
    auto place = [cpu](int priority) {
        // Priority 0 leaves the thread at the normal policy, as the holder needs; only the other
        // two ask for SCHED_FIFO.
        if (priority > 0) {
            sched_param param{};
            param.sched_priority = priority;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    };

    // A mutex local to the test is enough: the three threads below play the parts, and no core is
    // started.
    PiRecursiveMutex lock;
    std::atomic<bool> held{false}, writerWaits{false}, writerGotIt{false}, busyGaveUp{false};
    std::thread holder([&] {
        place(0);
        std::lock_guard<PiRecursiveMutex> guard(lock);
        held = true;
        // Spins on purpose: the holder needs CPU time to see the flag and let go, and with the
        // busy thread on the same CPU it gets that only through a lent priority.
        while (!writerWaits) {
        }
    });
    // The lock must be held before the busy thread starts, or the holder might never get the CPU
    // to take it.
    while (!held)
        std::this_thread::yield();
    std::atomic<bool> busyRuns{false};
    std::thread busy([&] {
        // Between the two others: 2 keeps the normal holder off the CPU, yet gives way to the
        // writer's 3.
        place(2);
        busyRuns = true;
        // Without a bound, a lock that lends no priority could leave all three waiting on each
        // other: busy for the writer, the writer for the holder, the holder for the CPU.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!writerGotIt)
            if (std::chrono::steady_clock::now() > bound) {
                busyGaveUp = true;
                break;
            }
    });
    // The busy thread must already own the CPU when the writer arrives, or the holder could finish
    // on its own time and prove nothing.
    while (!busyRuns)
        std::this_thread::yield();
    std::thread writer([&] {
        place(3);
        // Set just before the lock is asked for. At priority 3 the writer keeps the CPU from here
        // until it blocks, so the holder can't see the flag and let go too early.
        writerWaits = true;
        std::lock_guard<PiRecursiveMutex> guard(lock);
        writerGotIt = true;
    });
    // All three are joined before the check: a failing QVERIFY2 returns at once, and destroying a
    // std::thread that is still joinable ends the process.
    writer.join();
    busy.join();
    holder.join();
    QVERIFY2(!busyGaveUp, "the writer got the lock only once the busy thread had stopped");
}

void TstLocation::linkRemovedWhileWriterRuns()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    OVDev* link = bindLink(core);
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(writes().size() >= 3, 5000);

    // The detach has to end the writer before it returns, since the link the writer sends to goes
    // away with it.
    core->iap2_Lib_detach_event(link, nullptr);
    QVERIFY(!writerRunning(core));

    // The link is released only after the writer's last write.
    const std::vector<sim::Event> events = sim::events();
    // The last write is compared with the first release of any object, the strictest pairing. A
    // release that never came stays at -1 and fails the check, as does a missing write.
    int lastWrite = -1, release = -1;
    for (int i = 0; i < int(events.size()); ++i) {
        const QString api = events[i].fields.value("api").toString();
        if (api == "ov_dev_write_location_data")
            lastWrite = i;
        if (api == "ov_object_unref" && release < 0)
            release = i;
    }
    QVERIFY2(release > lastWrite && lastWrite >= 0,
             qPrintable(QStringLiteral("write %1, release %2").arg(lastWrite).arg(release)));
}

void TstLocation::writerEndsByItselfWithoutLink()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    // No link is bound here, unlike in the other writer tests.
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    const pthread_t thread = core->m_location_thread;
    // It analyses once, finds no link and ends; status and handle stay set.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 // The flag is set on the writer's thread, so it is read under the
                                 // analysis lock and not bare.
                                 CCarplayLib::AnalysisLock lock(core->m_analysis_mutex);
                                 return core->m_gps_analysed;
                             }()),
                             5000);
    // With status and handle still set, this start does nothing, although the thread has ended. A
    // new writer therefore needs a stop first.
    core->cp_Lib_startlocationinfo(nullptr, 1, nullptr);
    QVERIFY(pthread_equal(core->m_location_thread, thread));
    QVERIFY(writerRunning(core));
    // The stop has to cope with a thread that has already returned, and clears the record of it.
    core->cp_Lib_stoplocationinfo(nullptr, nullptr);
    QVERIFY(!writerRunning(core));
    QVERIFY(writes().empty());
}

void TstLocation::vehicleStatusRequestsIgnored()
{
    tst::SimCore fixture;
    CCarplayLib* core = fixture.start();
    // Every bit of the mask is set, so no request in it may start the writer or count as an error.
    core->cp_Lib_start_vehicle_status_updates(nullptr, 0xff, nullptr);
    core->cp_Lib_stop_vehicle_status_updates(nullptr, nullptr);
    QVERIFY(!writerRunning(core));
    QVERIFY(sim::errors().empty());
}

QTEST_GUILESS_MAIN(TstLocation)
#include "tst_location.moc"
