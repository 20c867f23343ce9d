// Polling goes on at its pace while the chart is open, showing a month of
// history and taking in every poll.
#include "chart_fixture.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

TEST_F(ChartFixture, PollingKeepsItsTimeWhileTheChartIsOpenAndUpdating)
{
    Start({"d6-new", "d6-old", "d4-new", "d2-new"});
    // A month of one-second readings of the shown device before this run's polls.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    constexpr qint64 Month = 30LL * 24 * 3600;
    for (qint64 second = now - Month; second < now - 5; ++second) {
        for (int sensor = 1; sensor <= 6; ++sensor)
            form->History().Add({0, sensor, SensorKind::Temperature}, second,
                                20.0 + sensor + static_cast<double>((second / 60) % 1440) / 200.0);
    }
    ChartWindow& chart = OpenChart();
    ASSERT_TRUE(chart.isVisible());

    // A 10 ms timer in the same event loop, and the poll timer's own ticks.
    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = 0;
    qint64 longestBeatGap = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 at = clock.elapsed();
        longestBeatGap = std::max(longestBeatGap, at - lastBeat);
        lastBeat = at;
    });
    std::vector<qint64> ticks;
    QObject::connect(&form->Timer1, &QTimer::timeout, [&] { ticks.push_back(clock.elapsed()); });
    heartbeat.start();
    QTest::qWait(6000);
    heartbeat.stop();

    // One-second ticks, each a poll: a handful, none held back by the chart.
    ASSERT_GE(ticks.size(), 4u);
    for (std::size_t i = 1; i < ticks.size(); ++i)
        EXPECT_LT(ticks[i] - ticks[i - 1], 2000) << "tick " << i;
    EXPECT_LT(longestBeatGap, 500) << "the event loop was held up";

    // The chart took in the polls as they ended.
    const std::vector<ShownLine> lines = ShownLines(*chart.Chart());
    ASSERT_EQ(lines.size(), 6u);
    const std::vector<HistoryPoint> recorded = form->History().Points({0, 1, SensorKind::Temperature});
    const auto live = std::count_if(recorded.begin(), recorded.end(),
                                    [&](const HistoryPoint& point) { return point.msecs >= (now - 5) * 1000; });
    EXPECT_GE(live, static_cast<long>(ticks.size()) - 1) << "a reading for each poll that ended";
    ASSERT_FALSE(lines.front().points.isEmpty());
    EXPECT_EQ(lines.front().points.back().x(), static_cast<double>(recorded.back().msecs)) << "the newest is drawn";
    EXPECT_LT(lines.front().points.front().x(), static_cast<double>((now - Month + 60) * 1000)) << "so is the month";
    EXPECT_TRUE(prompter.shown.empty());
}
