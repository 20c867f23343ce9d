#pragma once

#include "polling/device_turn.h"
#include "core/text.h"
#include "polling/sensor_values.h"

#include <QLocale>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// One line of the chart: one value of one device, numbered as the row shows
// the values (the humidity model's humidity is 1, its temperatures 2 and 3).
struct SeriesKey {
    int device = 0;
    int sensor = 0;
    SensorKind kind = SensorKind::Temperature;
    auto operator<=>(const SeriesKey&) const = default;
};

// A point of a line: a reading, or a gap (value NaN) where the line breaks.
struct HistoryPoint {
    qint64 msecs = 0;   // since the epoch; readings are kept to the second
    double value = 0;
};

struct HistoryLimits {
    int rawPoints = 600;      // the newest readings of a line, kept as they came
    int buckets = 1024;       // older readings, as the minimum and maximum of each bucket
    int bucketSeconds = 60;   // the first bucket width; it doubles whenever the buckets are full
};

// The readings of this run, per line, in memory. Each line holds at most
// rawPoints readings and buckets reduced buckets, so its size is fixed
// however long the program runs: older readings are reduced to each
// minute's minimum and maximum, and once the buckets are full two
// neighbouring buckets become one of twice the width.
class ReadingHistory {
public:
    // What 20 devices of six sensors can hold at most with the default limits.
    static constexpr std::size_t MaxBytes = 4u * 1024u * 1024u;

    explicit ReadingHistory(HistoryLimits limits = {});

    // A device's turn: each value of an answered device of a known model,
    // "---" as a gap; a device that gives no values (silent, or no longer a
    // known model) gets a gap in every line it had.
    void record(const DeviceTurn& turn);

    // One value of one line at a time in whole seconds since the epoch;
    // nothing records a gap. The line is created on first use.
    void add(const SeriesKey& key, qint64 secs, std::optional<double> value);
    void setSensorName(const SeriesKey& key, const Text& name);

    // Lines of a device in the order its row shows the values.
    std::vector<SeriesKey> seriesOf(int device) const;
    Text sensorName(const SeriesKey& key) const;   // the last name the device sent, "---" if none
    Text deviceName(int device) const;              // the last name the device answered with, empty if none
    // The points of a line, oldest first: a reduced bucket gives its
    // minimum and maximum at the times they were read, and a gap at the
    // time of a missing reading within it.
    std::vector<HistoryPoint> points(const SeriesKey& key) const;
    // Changes whenever something is recorded for the device.
    quint64 revision(int device) const;

    // Bytes held by the history and its lines.
    std::size_t memoryBytes() const;

private:
    static constexpr std::int32_t NoTime = INT32_MIN;

    struct RawPoint {
        std::int32_t at;   // seconds after origin_
        float value;       // NaN: a gap
    };
    struct Bucket {
        std::int32_t minAt;
        std::int32_t maxAt;
        std::int32_t gapAt;   // the last missing reading in the bucket, NoTime if none
        float min;
        float max;
    };
    struct Series {
        SeriesKey key;
        Text name;
        std::vector<RawPoint> raw;   // a ring once full; head is the oldest
        std::size_t head = 0;
        std::vector<Bucket> buckets;
        std::int32_t width = 60;
        // The span of the last bucket, [from, to) in seconds after origin_.
        std::int64_t lastFrom = 0;
        std::int64_t lastTo = 0;
        bool lastWasGap = false;
    };
    struct Device {
        Text name;
        quint64 revision = 0;
        std::vector<Series> series;
    };

    Series& seriesFor(const SeriesKey& key);
    const Series* find(const SeriesKey& key) const;
    void push(Series& series, RawPoint point);
    void reduce(Series& series, RawPoint point);
    void coarsen(Series& series);
    static std::int32_t bucketTime(const Bucket& bucket);
    void spanLastBucket(Series& series) const;

    HistoryLimits limits_;
    std::optional<qint64> origin_;
    std::vector<Device> devices_;
};
