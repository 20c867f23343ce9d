/*
 * Feeds a ReadingHistory with polled turns or single readings and checks the points it gives back.
 * Turns go through record(), which sorts a device's readings into lines by sensor and marks what
 * is missing as a gap. add() puts one reading straight into a line, which lets the later tests run
 * through long spans with limits of their own or the default ones. Those tests check how older
 * readings are reduced to the lowest and highest of a time bucket, how full buckets widen, and
 * that memory stays fixed.
 */
#include "polling/reading_history.h"
#include "tests/support/polled_turn.h"
#include "support/print_to.h"
#include "support/sanitizers.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace {

// Bytes in use on the heap, the large blocks that get their own mapping included.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

const QDateTime Start(QDate(2026, 12, 15), QTime(10, 0, 0));

// A turn of an answered four-sensor device; "---" where a value is missing.
DeviceTurn FourSensorTurn(int device, int secondsAfterStart, const std::array<Text, 4>& values)
{
    DeviceTurn turn;
    turn.device = device;
    turn.answered = true;
    turn.model = "Dravon5-4";
    turn.generation = "new";
    turn.at = Start.addSecs(secondsAfterStart);
    turn.readings[0] = "Szerverterem";
    // The readings hold the device's name at 0, the four values at 1 to 4 and the four sensor
    // names at 5 to 8, so "Rack 1" at 5 names the value at 1.
    for (int sensor = 0; sensor < 4; ++sensor) {
        turn.readings[static_cast<std::size_t>(1 + sensor)] = values[static_cast<std::size_t>(sensor)];
        turn.readings[static_cast<std::size_t>(5 + sensor)] = "Rack " + QByteArray::number(sensor + 1);
    }
    return turn;
}

DeviceTurn SilentTurn(int device, int secondsAfterStart)
{
    DeviceTurn turn;
    turn.device = device;
    turn.answered = false;
    turn.model = "---";
    turn.at = Start.addSecs(secondsAfterStart);
    return turn;
}

// A line's points as text, "-" for a gap, for readable comparisons.
std::vector<std::string> Shown(const std::vector<HistoryPoint>& points)
{
    std::vector<std::string> shown;
    for (const HistoryPoint& point : points) {
        const qint64 seconds = (point.msecs - Start.toMSecsSinceEpoch()) / 1000;
        shown.push_back(std::to_string(seconds) + "="
                        + (std::isnan(point.value) ? std::string("-") : QByteArray::number(point.value).toStdString()));
    }
    return shown;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(ReadingHistory, MissingValuesAndSilentTurnsAreGapsNeverZeros)
{
    ReadingHistory history;
    history.record(AsPolled(FourSensorTurn(2, 0, {"21,5", "22", "-3,5", "0"})));
    history.record(AsPolled(FourSensorTurn(2, 10, {"21,6", "---", "-3,4", "0,1"})));
    history.record(AsPolled(SilentTurn(2, 20)));
    history.record(AsPolled(SilentTurn(2, 30)));   // still away: the line stays broken, one gap is enough
    history.record(AsPolled(FourSensorTurn(2, 40, {"21,7", "23", "---", "0"})));

    const std::vector<SeriesKey> keys = history.seriesOf(2);
    ASSERT_EQ(keys.size(), 4u);
    // A gap is stored once until a value follows. Sensor 2 is missing at 10 s and silent at 20 and
    // 30, which leaves one gap at 10; sensor 3 breaks at 20, and its missing value at 40 adds
    // nothing. Sensor 4's "0" is a real value and stays.
    const std::map<int, Lines> expected = {
        {1, {"0=21.5", "10=21.6", "20=-", "40=21.7"}},
        {2, {"0=22", "10=-", "40=23"}},     // missing, then silent: one break
        {3, {"0=-3.5", "10=-3.4", "20=-"}},
        {4, {"0=0", "10=0.1", "20=-", "40=0"}},
    };
    for (const SeriesKey& key : keys) {
        SCOPED_TRACE(key.sensor);
        EXPECT_EQ(key.kind, SensorKind::Temperature);
        EXPECT_EQ(history.sensorName(key), "Rack " + QByteArray::number(key.sensor));
        EXPECT_EQ(Shown(history.points(key)), expected.at(key.sensor));
    }
    EXPECT_EQ(history.deviceName(2), Text("Szerverterem"));
    EXPECT_TRUE(history.seriesOf(0).empty()) << "a device that never answered has no lines";
}

TEST(ReadingHistory, HumidityModelGivesThreeLinesAndKeepsKnownNames)
{
    ReadingHistory history;
    DeviceTurn turn;
    turn.device = 0;
    turn.answered = true;
    turn.model = "Dravon5-RH";
    turn.at = Start;
    turn.readings = {"Archívum", "50,3", "19,7", "18,9", "Polcsor", "Ajtó"};
    history.record(AsPolled(turn));
    // A name that did not come keeps the one known before.
    turn.readings = {"---", "50,4", "19,8", "19", "---", "Ajtó 2"};
    turn.at = Start.addSecs(5);
    history.record(AsPolled(turn));

    const std::vector<SeriesKey> keys = history.seriesOf(0);
    // Numbered as "riasztas.ini" numbers them: the humidity 1, the
    // temperatures 2 and 3.
    const std::vector<SeriesKey> rowOrder = {
        {0, 1, SensorKind::Humidity}, {0, 2, SensorKind::Temperature}, {0, 3, SensorKind::Temperature}};
    ASSERT_EQ(keys, rowOrder);
    // The humidity and the first temperature share the fifth reading as their name. It came as
    // "---" the second time, as the device's own name did, so all three still show what the first
    // turn brought.
    EXPECT_EQ(history.sensorName(keys[0]), Text("Polcsor"));
    EXPECT_EQ(history.sensorName(keys[1]), Text("Polcsor"));
    EXPECT_EQ(history.sensorName(keys[2]), Text("Ajtó 2"));
    EXPECT_EQ(Shown(history.points(keys[0])), Lines({"0=50.3", "5=50.4"}));
    EXPECT_EQ(history.deviceName(0), Text("Archívum"));
}

TEST(ReadingHistory, OlderReadingsKeepEachMinutesMinimumAndMaximum)
{
    // Three readings stay as they came; older ones go into minute buckets.
    ReadingHistory history({3, 100, 60});
    const SeriesKey key{0, 1, SensorKind::Temperature};
    const double start = Start.toSecsSinceEpoch();
    struct Reading {
        int second;
        std::optional<double> value;
    };
    const Reading readings[] = {
        {0, 20.0},  {15, 19.0}, {30, 25.0},  {45, 22.0},          // minute 0: min at 15, max at 30
        {60, 30.0}, {75, 18.5}, {90, 18.5},  {105, std::nullopt},  // minute 1: min kept at its first time, a gap
        {130, 21.0},                                             // minute 2: one reading is both
        {185, 17.0}, {200, 27.0},                                // minute 3: min before max
        {240, 23.0}, {250, 24.0}, {260, 25.0},                   // kept as they came
    };
    for (const Reading& reading : readings)
        history.add(key, static_cast<qint64>(start) + reading.second, reading.value);

    // Within a bucket the two extremes come out in time order, not lowest first: minute 0 gives
    // 15=19 then 30=25, minute 1 gives 60=30 then 75=18.5. The readings that are neither, such as
    // those at 0 and 45, are gone.
    EXPECT_EQ(Shown(history.points(key)),
              Lines({"15=19", "30=25", "60=30", "75=18.5", "105=-", "130=21", "185=17", "200=27", "240=23", "250=24",
                     "260=25"}));
}

TEST(ReadingHistory, FullBucketsMergeIntoWiderOnesKeepingTheExtremes)
{
    ReadingHistory history({1, 8, 60});
    const SeriesKey key{0, 1, SensorKind::Temperature};
    const qint64 start = Start.toSecsSinceEpoch();
    // Two readings a minute for 40 minutes: a low one and a high one.
    double lowest = 1e9;
    double highest = -1e9;
    for (int minute = 0; minute < 40; ++minute) {
        // The lows run through 10 to 20 in mixed order, since 7 and 11 share no factor, and the
        // highs lie 5 to 7 above them. Minute 3 gives a low of 10 + 21 % 11 = 20 and a high of 25.
        // All are whole numbers, so the exact comparisons below hold.
        const double low = 10.0 + (minute * 7) % 11;
        const double high = low + 5.0 + minute % 3;
        history.add(key, start + minute * 60 + 10, low);
        history.add(key, start + minute * 60 + 40, high);
        lowest = std::min(lowest, low);
        highest = std::max(highest, high);
    }
    const std::vector<HistoryPoint> points = history.points(key);
    // One reading as it came, and a low and a high from each of 8 buckets: 17 points at most out
    // of 80 readings.
    ASSERT_LE(points.size(), 1u + 2u * 8u);
    double shownLow = 1e9;
    double shownHigh = -1e9;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(points[i - 1].msecs, points[i].msecs) << "points stay in time order";
        }
        shownLow = std::min(shownLow, points[i].value);
        shownHigh = std::max(shownHigh, points[i].value);
    }
    EXPECT_EQ(shownLow, lowest);
    EXPECT_EQ(shownHigh, highest);
    // Each point is a reading that was really made at its time.
    for (const HistoryPoint& point : points) {
        const qint64 second = point.msecs / 1000 - start;
        const int minute = static_cast<int>(second / 60);
        const double low = 10.0 + (minute * 7) % 11;
        // The offset within the minute tells which reading it was: 190 s is minute 3 at offset 10,
        // so the low of 20 must be there.
        EXPECT_EQ(point.value, second % 60 == 10 ? low : low + 5.0 + minute % 3) << second;
    }
    // Minute 0's low of 10 is never undercut, so no merge may replace it.
    EXPECT_EQ(points.front().msecs / 1000, start + 10) << "the history still reaches back to the first reading";
}

TEST(ReadingHistory, AMonthOfOneSecondPollsOfTwentySixSensorDevicesStaysUnderTheBound)
{
    ReadingHistory history;
    const qint64 start = Start.toSecsSinceEpoch();
    constexpr qint64 Month = 30LL * 24 * 3600;
    const std::size_t heapBefore = HeapInUse();
    std::size_t firstSecondBytes = 0;
    for (qint64 second = 0; second < Month; ++second) {
        if (second == 1)
            firstSecondBytes = history.memoryBytes();
        // A daily swing, and now and then a sensor that does not answer.
        const double swing = static_cast<double>((second / 60) % 1440) / 144.0;
        // Runs from 997 down to 1 and starts over. Sensor 1 of device 0 matches at 7, so it is
        // missing at second 990 and every 997 seconds after that.
        const qint64 missingAt = 997 - second % 997;
        for (int device = 0; device < MaxDevices; ++device) {
            for (int sensor = 1; sensor <= 6; ++sensor) {
                const bool missing = sensor * 7 + device == missingAt;
                history.add({device, sensor, SensorKind::Temperature}, start + second,
                            missing ? std::nullopt : std::optional<double>(20.0 + device + sensor * 0.1 + swing));
            }
        }
    }
    EXPECT_LT(history.memoryBytes(), ReadingHistory::MaxBytes);
    EXPECT_EQ(history.memoryBytes(), firstSecondBytes) << "a line holds the room of its limits from its first reading";
    if (ResidentSizeIsMeaningful) {
        const std::size_t heapAfter = HeapInUse();
        // The min keeps the unsigned difference from wrapping round when the heap has shrunk; it
        // is then 0.
        EXPECT_LT(heapAfter - std::min(heapBefore, heapAfter), ReadingHistory::MaxBytes);
    }
    const SeriesKey last{MaxDevices - 1, 6, SensorKind::Temperature};
    const std::vector<HistoryPoint> points = history.points(last);
    ASSERT_FALSE(points.empty());
    // The swing is 0 in the first minute, so the first reading is a lowest value that later equal
    // ones do not displace.
    EXPECT_EQ(points.front().msecs / 1000, start) << "the whole month is still there, reduced";
    EXPECT_EQ(points.back().msecs / 1000, start + Month - 1);
    // Up to 600 readings as they came, and for each of 1024 buckets a low, a high and a gap.
    EXPECT_LE(points.size(), 600u + 3u * 1024u);
}
