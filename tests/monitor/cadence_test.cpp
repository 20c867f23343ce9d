// When the polls start: the first at once, then a period apart from start to
// start, whatever a silent device makes a poll last, with the countdown's
// seconds or one wait for the whole period. The cadence waits on a timer the
// test fires itself, after moving the monotonic clock on by the wait it was
// set to, so a period of ten seconds or thirty days takes no time at all.
#include "monitor/poll_cadence.h"
#include "tests/support/test_clock.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int Second = 1000;

// A timer that waits until the test fires it.
class FiredTimer final : public CadenceTimer {
public:
    void start(int ms) override
    {
        interval_ = ms;
        active_ = true;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    int interval() const override { return interval_; }
    // The wait is over: false when nothing waits.
    bool fire()
    {
        if (!active_)
            return false;
        active_ = false;
        wake();
        return true;
    }

private:
    int interval_ = 0;
    bool active_ = false;
};

// One cadence and the polls it starts, each held for a given time.
struct Rig {
    explicit Rig(int period, bool countdownShown)
    {
        auto owned = std::make_unique<FiredTimer>();
        timer = owned.get();
        cadence = std::make_unique<PollCadence>(clock, std::move(owned));
        cadence->setPeriod(period);
        cadence->setTickInterval(Second);
        cadence->setCountdownShown(countdownShown);
        cadence->setReady([this] { return !polling; });
        QObject::connect(cadence.get(), &PollCadence::pollDue, [this] {
            overlapping = overlapping || polling;
            polling = true;
            starts.push_back(clock.elapsedMs());
            cadence->pollStarted();
        });
    }

    // Runs until `polls` polls have started: each wait passes on the clock
    // before the timer fires, each poll lasts pollMs.
    bool run(std::size_t polls, qint64 pollMs, std::size_t wakesAtMost = 1000)
    {
        for (std::size_t wake = 0; wake < wakesAtMost && starts.size() < polls; ++wake) {
            if (polling) {
                clock.advance(pollMs);
                polling = false;
                cadence->pollFinished();
                continue;
            }
            clock.advance(timer->interval());
            if (!timer->fire())
                return false;
        }
        return starts.size() >= polls;
    }

    TestMonotonicClock clock;
    FiredTimer* timer = nullptr;
    std::unique_ptr<PollCadence> cadence;
    std::vector<qint64> starts;
    bool polling = false;
    bool overlapping = false;
};

struct CadenceCase {
    const char* name;
    int period;                 // config.ini, seconds
    bool countdownShown;        // a window shows it; a service does not
    qint64 pollMs;              // how long a silent device holds each poll
    std::vector<qint64> starts; // the first three polls' starts on the clock
    int countdownsBetween;      // the countdown's seconds told between poll 1 and 2
};

} // namespace

TEST(Cadence, PollsStartAPeriodApartFromTheFirstAtOnce)
{
    constexpr qint64 ThirtyDays = 30LL * 24 * 3600;
    const CadenceCase cases[] = {
        {"window, a quick poll", 10, true, 0, {0, 10000, 20000}, 10},
        {"window, the silent device holds the poll 3.25 s", 10, true, 3250, {0, 10000, 20000}, 7},
        {"window, the poll takes the whole period", 10, true, 10000, {0, 10000, 20000}, 0},
        {"window, the poll takes longer than the period", 10, true, 12500, {0, 12500, 25000}, 0},
        {"window, a period of one second", 1, true, 250, {0, 1000, 2000}, 1},
        {"service, a quick poll", 10, false, 0, {0, 10000, 20000}, 0},
        {"service, the silent device holds the poll 3.25 s", 10, false, 3250, {0, 10000, 20000}, 0},
        {"service, the poll takes longer than the period", 10, false, 12500, {0, 12500, 25000}, 0},
        {"service, a period longer than a timer holds", int(ThirtyDays), false, 3250,
         {0, ThirtyDays * 1000, 2 * ThirtyDays * 1000}, 0},
    };
    for (const CadenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.period, c.countdownShown);
        std::vector<int> countdowns(4, 0);
        QObject::connect(rig.cadence.get(), &PollCadence::countdownChanged,
                         [&] { ++countdowns[std::min<std::size_t>(rig.starts.size(), 3)]; });
        rig.cadence->start();
        EXPECT_TRUE(rig.starts.empty()) << "the first poll starts from the event loop";
        EXPECT_EQ(rig.cadence->waitMs(), 0);
        ASSERT_TRUE(rig.run(3, c.pollMs));
        EXPECT_EQ(rig.starts, c.starts);
        EXPECT_EQ(countdowns[0], 0) << "nothing is counted down before the first poll";
        EXPECT_EQ(countdowns[1], c.countdownsBetween);
        EXPECT_FALSE(rig.overlapping);
    }
}

// The window's caption: from the start of a poll that held 3.25 s, the
// seconds left run on from 6, so the next poll starts 10 s after the last.
TEST(Cadence, TheCountdownGoesOnFromTheSecondsThePollTook)
{
    Rig rig(10, true);
    std::vector<QString> events;
    std::vector<int> waits;
    QObject::connect(rig.cadence.get(), &PollCadence::countdownChanged, [&](qint64 left) {
        waits.push_back(rig.cadence->waitMs());
        events.push_back(QString::number(left));
    });
    QObject::connect(rig.cadence.get(), &PollCadence::pollDue, [&] { events.push_back(QStringLiteral("poll")); });
    rig.cadence->start();
    ASSERT_TRUE(rig.run(2, 3250));
    EXPECT_EQ(events, (std::vector<QString>{"poll", "6", "5", "4", "3", "2", "1", "0", "poll"}));
    // The first second ends where the poll's fourth second does.
    ASSERT_GE(waits.size(), 2u);
    EXPECT_EQ(waits[0], 750);
    EXPECT_EQ(waits[1], Second);
}

// A reload between polls: a service's wait takes the new period at once,
// counted from the last poll's start; the countdown takes it at its next
// second.
TEST(Cadence, ANewPeriodTakesEffectFromTheLastPollsStart)
{
    for (const bool countdownShown : {false, true}) {
        SCOPED_TRACE(countdownShown ? "window" : "service");
        Rig rig(60, countdownShown);
        rig.cadence->start();
        ASSERT_TRUE(rig.run(1, 0));
        rig.clock.advance(2000);
        rig.polling = false;
        rig.cadence->pollFinished();
        rig.cadence->setPeriod(10);
        rig.cadence->periodChanged();
        ASSERT_TRUE(rig.run(2, 0));
        EXPECT_EQ(rig.starts[1], 10000);
    }
}

// A wake while a poll is under way starts nothing; the poll's end plans the
// next.
TEST(Cadence, AWakeDuringAPollStartsNothing)
{
    Rig rig(10, false);
    rig.cadence->start();
    ASSERT_TRUE(rig.run(1, 0));
    rig.timer->start(0);
    EXPECT_TRUE(rig.timer->fire());
    EXPECT_EQ(rig.starts.size(), 1u);
    EXPECT_FALSE(rig.overlapping);
}
