// One device's chart from the database and this run's history: where the
// one ends and the other begins, the gap between them, the span's edges.
#include "storage/history_merge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr int Device = 3;

// Earlier runs: sensor 1 every second from 1 s to 6 s (the last two after
// this run began, as a database written by this run holds them too), the
// humidity of sensor 2 only there.
std::vector<RangeLine> Stored()
{
    RangeLine first{1, false, QStringLiteral("Régi név"), {}};
    for (qint64 s = 1; s <= 6; ++s)
        first.points.push_back({s * 1000, 10.0 + double(s)});
    RangeLine humidity{2, true, QStringLiteral("Pára"), {{2000, 40}, {3000, std::nan("")}, {4000, 42}}};
    return {humidity, first};
}

// This run, from 5 s: sensor 1 and a sensor 3 the database never had.
std::vector<HistoryLine> ThisRun()
{
    return {{{Device, 1, SensorKind::Temperature}, "Bent", {{5000, 25}, {6000, 26}, {7000, 27}}},
            {{Device, 3, SensorKind::Temperature}, "Kint", {{6000, 30}}}};
}

// The lines as "T1 Bent: 1000=11 4999=gap …", one a line.
std::string Shown(const std::vector<HistoryLine>& lines)
{
    std::string text;
    for (const HistoryLine& line : lines) {
        EXPECT_EQ(line.key.device, Device);
        text += (line.key.kind == SensorKind::Humidity ? "H" : "T") + std::to_string(line.key.sensor) + ' '
                + line.sensorName.toStdString() + ':';
        for (const HistoryPoint& point : line.points)
            text += ' ' + std::to_string(point.msecs) + '='
                    + (std::isnan(point.value) ? std::string("gap") : std::to_string(int(point.value)));
        text += '\n';
    }
    return text;
}

struct MergeCase {
    const char* name;
    qint64 fromMs;
    qint64 toMs;
    std::optional<qint64> runStartMs;
    const char* expected;
};

class HistoryMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(HistoryMergeTest, TheDatabaseBeforeThisRunsFirstReadingAndTheRunAfterIt)
{
    const MergeCase& c = GetParam();
    EXPECT_EQ(Shown(MergeHistory(Device, Stored(), ThisRun(), c.runStartMs, c.fromMs, c.toMs)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, HistoryMergeTest,
    ::testing::Values(
        MergeCase{"Whole", 0, 10000, 5000,
                  "T1 Bent: 1000=11 2000=12 3000=13 4000=14 4999=gap 5000=25 6000=26 7000=27\n"
                  "H2 Pára: 2000=40 3000=gap 4000=42\n"
                  "T3 Kint: 6000=30\n"},
        // Both edges are in the span.
        MergeCase{"Edges", 2000, 6000, 5000,
                  "T1 Bent: 2000=12 3000=13 4000=14 4999=gap 5000=25 6000=26\n"
                  "H2 Pára: 2000=40 3000=gap 4000=42\n"
                  "T3 Kint: 6000=30\n"},
        // Only the database: no gap, this run's lines are there empty.
        MergeCase{"BeforeTheRun", 0, 2500, 5000,
                  "T1 Bent: 1000=11 2000=12\n"
                  "H2 Pára: 2000=40\n"
                  "T3 Kint:\n"},
        // Only this run: the database's points of the same time are not
        // shown twice, and there is nothing to break from.
        MergeCase{"InTheRun", 5000, 8000, 5000,
                  "T1 Bent: 5000=25 6000=26 7000=27\n"
                  "H2 Pára:\n"
                  "T3 Kint: 6000=30\n"}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(HistoryMerge, BeforeThisRunsFirstReadingTheDatabaseAlone)
{
    EXPECT_EQ(Shown(MergeHistory(Device, Stored(), {}, std::nullopt, 2000, 10000)),
              "T1 Régi név: 2000=12 3000=13 4000=14 5000=15 6000=16\n"
              "H2 Pára: 2000=40 3000=gap 4000=42\n");
}

TEST(HistoryMerge, WithoutTheDatabaseTheRunsLinesAsTheyAre)
{
    EXPECT_EQ(Shown(MergeHistory(Device, {}, ThisRun(), 5000, 0, 10000)),
              "T1 Bent: 5000=25 6000=26 7000=27\n"
              "T3 Kint: 6000=30\n");
}

TEST(HistoryMerge, TheRunsFirstReadingIsTheEarliestOfAnyOfTheDevicesLines)
{
    ReadingHistory history;
    EXPECT_FALSE(FirstReadingMs(history, 0));
    history.add({0, 2, SensorKind::Temperature}, 200, 20.0);
    history.add({0, 1, SensorKind::Temperature}, 300, 20.0);
    history.add({1, 1, SensorKind::Temperature}, 100, 20.0);
    EXPECT_EQ(FirstReadingMs(history, 0), 200'000);
    EXPECT_EQ(FirstReadingMs(history, 1), 100'000);
    EXPECT_FALSE(FirstReadingMs(history, 2));
}

}  // namespace
