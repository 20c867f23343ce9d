// When the polls start: the first at once, then a period apart from start to
// start, whatever a silent device makes a poll last, with the countdown's
// seconds or one wait for the whole period. Time is the test's monotonic
// clock, moved on by each wait of the monitor's timer and by the silent
// device's time-out.
#include "monitor/monitor.h"
#include "tests/support/scripted_agent.h"
#include "tests/support/print_to.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int Second = 20;   // a second of the period, hurried

struct CadenceCase {
    const char* name;
    int period;                 // config.ini, seconds
    bool countdownShown;        // a window shows it; a service does not
    qint64 silentMs;            // how long the silent device holds each poll
    std::vector<qint64> starts; // the first three polls' starts on the clock
    int countdownsBetween;      // the countdown's seconds told between poll 1 and 2
};

} // namespace

TEST(Cadence, PollsStartAPeriodApartFromTheFirstAtOnce)
{
    const CadenceCase cases[] = {
        {"window, a quick poll", 10, true, 0, {0, 200, 400}, 10},
        {"window, the silent device holds the poll 3.25 s", 10, true, 65, {0, 200, 400}, 7},
        {"window, the poll takes the whole period", 10, true, 200, {0, 200, 400}, 0},
        {"window, the poll takes longer than the period", 10, true, 250, {0, 250, 500}, 0},
        {"window, a period of one second", 1, true, 5, {0, 20, 40}, 1},
        {"service, a quick poll", 10, false, 0, {0, 200, 400}, 0},
        {"service, the silent device holds the poll 3.25 s", 10, false, 65, {0, 200, 400}, 0},
        {"service, the poll takes longer than the period", 10, false, 250, {0, 250, 500}, 0},
    };
    for (const CadenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ScriptedAgent answering{NewThermometer(2, "Elso")};
        ScriptedAgent silent{NewThermometer(2, "Csendes")};
        silent.SetFault(Fault::Silent);
        WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;" + QByteArray::number(answering.port()) +
                                              "\r\n127.0.0.1;public;" + QByteArray::number(silent.port()) + "\r\n");
        WriteFile(dir.filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
        WriteFile(dir.filePath("config.ini"), QByteArray::number(c.period) + "\r\n");

        TestClock wall;
        TestMonotonicClock clock;
        Monitor monitor(PathBytes(dir.path()), wall, clock);
        monitor.setReceiveTimeout(10);
        monitor.setTickInterval(Second);
        monitor.setCountdownShown(c.countdownShown);

        std::vector<qint64> starts;
        std::vector<int> countdowns(4, 0);
        bool overlapping = false;
        bool polling = false;
        // Each wake of the timer comes after the wait it was set to: a
        // second of the countdown, or the wait before a poll where no
        // countdown is shown (a poll after the countdown comes on its 0).
        QObject::connect(&monitor, &Monitor::countdownChanged, [&] {
            clock.advance(monitor.timerWaitMs());
            ++countdowns[std::min<std::size_t>(starts.size(), 3)];
        });
        QObject::connect(&monitor, &Monitor::pollStarted, [&] {
            if (!c.countdownShown)
                clock.advance(monitor.timerWaitMs());
            overlapping = overlapping || polling;
            polling = true;
            starts.push_back(clock.ElapsedMs());
        });
        // The silent device's time-out is over when its row comes.
        QObject::connect(&monitor, &Monitor::rowChanged, [&](int row, const GridRow&) {
            if (row == 2 && polling)
                clock.advance(c.silentMs);
        });
        QObject::connect(&monitor, &Monitor::pollFinished, [&] { polling = false; });

        ASSERT_TRUE(monitor.start());
        EXPECT_TRUE(starts.empty()) << "the first poll starts from the event loop";
        ASSERT_TRUE(QTest::qWaitFor([&] { return starts.size() >= 3; }, 20000));
        monitor.stop();
        starts.resize(3);
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(countdowns[0], 0) << "nothing is counted down before the first poll";
        EXPECT_EQ(countdowns[1], c.countdownsBetween);
        EXPECT_FALSE(overlapping);
    }
}

// The window's caption: from the start of a poll that held 3.25 s, the
// seconds left run on from 6, so the next poll starts 10 s after the last.
TEST(Cadence, TheCountdownGoesOnFromTheSecondsThePollTook)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ScriptedAgent silent{NewThermometer(2, "Csendes")};
    silent.SetFault(Fault::Silent);
    WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;" + QByteArray::number(silent.port()) + "\r\n");
    WriteFile(dir.filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
    WriteFile(dir.filePath("config.ini"), "10\r\n");
    TestClock wall;
    TestMonotonicClock clock;
    Monitor monitor(PathBytes(dir.path()), wall, clock);
    monitor.setReceiveTimeout(10);
    monitor.setTickInterval(Second);
    std::vector<QString> events;
    std::vector<int> waits;
    QObject::connect(&monitor, &Monitor::countdownChanged, [&](qint64 left) {
        clock.advance(monitor.timerWaitMs());
        waits.push_back(monitor.timerWaitMs());
        events.push_back(QString::number(left));
    });
    QObject::connect(&monitor, &Monitor::pollStarted, [&] { events.push_back(QStringLiteral("poll")); });
    QObject::connect(&monitor, &Monitor::rowChanged, [&](int row, const GridRow&) {
        if (row == 1 && monitor.isPolling())
            clock.advance(65);
    });
    QObject::connect(&monitor, &Monitor::pollFinished, [&] { events.push_back(QStringLiteral("end")); });
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 10; }, 20000));
    monitor.stop();
    events.resize(10);
    EXPECT_EQ(events, (std::vector<QString>{"poll", "end", "6", "5", "4", "3", "2", "1", "0", "poll"}));
    // The first second ends where the poll's fourth second does.
    ASSERT_GE(waits.size(), 2u);
    EXPECT_EQ(waits[0], 15);
    EXPECT_EQ(waits[1], Second);
}
