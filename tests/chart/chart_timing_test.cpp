// Polling goes on at its pace while the chart is open, showing a month of
// history and taking in every poll.
#include "chart_fixture.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

TEST_F(ChartFixture, PollingKeepsItsTimeWhileTheChartIsOpenAndUpdating)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    clock.set(QDateTime::fromSecsSinceEpoch(now));
    start({"d6-new", "d6-old", "d4-new", "d2-new"}, true);
    // A month of one-second readings of the shown device before this run's
    // polls. The monitor lends its history to the window read-only; the test
    // fills it as a month-long run would have.
    auto& history = const_cast<ReadingHistory&>(monitor->history());
    constexpr qint64 Month = 30LL * 24 * 3600;
    // Rising over the month, so the oldest minute's lowest reading is its
    // first whatever the time of day (a value falling back at midnight put
    // the oldest point an hour in when the month began just before it).
    for (qint64 second = now - Month; second < now - 5; ++second) {
        for (int sensor = 1; sensor <= 6; ++sensor)
            history.add({0, sensor, SensorKind::Temperature}, second,
                        20.0 + sensor + static_cast<double>(second - (now - Month)) / 864000.0);
    }
    ChartWindow& chart = openChart();
    ASSERT_TRUE(chart.isVisible());
    // The last year: the whole month and the live polls.
    chart.selectRange(4);

    // A 10 ms timer in the same event loop, and the polls the countdown starts.
    QElapsedTimer watch;
    watch.start();
    qint64 lastBeat = 0;
    qint64 longestBeatGap = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 at = watch.elapsed();
        longestBeatGap = std::max(longestBeatGap, at - lastBeat);
        lastBeat = at;
    });
    std::vector<qint64> ticks;
    QObject::connect(monitor.get(), &Monitor::pollStarted, [&] { ticks.push_back(watch.elapsed()); });
    int finished = 0;
    QObject::connect(monitor.get(), &Monitor::pollFinished, [&] { ++finished; });
    heartbeat.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished >= 5; }, 30000)) << finished << " polls ended";
    heartbeat.stop();

    // One-second ticks, each a poll: a handful, none held back by the chart.
    ASSERT_GE(ticks.size(), 4u);
    for (std::size_t i = 1; i < ticks.size(); ++i)
        EXPECT_LT(ticks[i] - ticks[i - 1], 2000) << "tick " << i;
    EXPECT_LT(longestBeatGap, 500) << "the event loop was held up";

    // The chart took in the polls as they ended.
    const std::vector<ShownLine> lines = ShownLines(*chart.chart());
    ASSERT_EQ(lines.size(), 6u);
    const std::vector<HistoryPoint> recorded = monitor->history().points({0, 1, SensorKind::Temperature});
    const auto live = std::count_if(recorded.begin(), recorded.end(),
                                    [&](const HistoryPoint& point) { return point.msecs >= (now - 5) * 1000; });
    EXPECT_GE(live, static_cast<long>(ticks.size()) - 1) << "a reading for each poll that ended";
    ASSERT_FALSE(lines.front().points.isEmpty());
    EXPECT_EQ(lines.front().points.back().x(), static_cast<double>(recorded.back().msecs)) << "the newest is drawn";
    EXPECT_LT(lines.front().points.front().x(), static_cast<double>((now - Month + 60) * 1000)) << "so is the month";
    EXPECT_TRUE(prompter.shown.empty());
}
