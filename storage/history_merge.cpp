/*
 * Puts a device's chart lines together from points the database returned and points of the current
 * run. MergeHistory cuts the stored points where the run starts, the time FirstReadingMs finds,
 * and marks a gap there. UnwrittenLines makes lines out of turns, which MergeUnwritten can then
 * append to the stored ones without a gap. A map by series key joins both sources of a line and
 * gives the order of the result, and a NaN value stands for a gap.
 */
#include "storage/history_merge.h"

#include "core/text_encoding.h"
#include "storage/turn_record.h"

#include <algorithm>
#include <limits>
#include <map>

namespace {

// The merged lines, handed over in the order of their series.
std::vector<HistoryLine> InKeyOrder(std::map<SeriesKey, HistoryLine>& lines)
{
    std::vector<HistoryLine> merged;
    merged.reserve(lines.size());
    // The lines are moved out, so the map holds only emptied ones afterwards and must not be read
    // again.
    for (auto& [key, line] : lines)
        merged.push_back(std::move(line));
    return merged;
}

} // namespace

std::optional<qint64> FirstReadingMs(const ReadingHistory& history, int device)
{
    // Takes the earliest of the first points of the device's series. Only the front point of each
    // is looked at, so the points must lie in time order.
    std::optional<qint64> first;
    for (const SeriesKey& key : history.seriesOf(device)) {
        const std::vector<HistoryPoint> points = history.points(key);
        if (!points.empty())
            first = std::min(first.value_or(points.front().msecs), points.front().msecs);
    }
    return first;
}

std::vector<HistoryLine> MergeHistory(int device, const std::vector<RangeLine>& stored,
                                      const std::vector<HistoryLine>& run, std::optional<qint64> runStartMs,
                                      qint64 fromMs, qint64 toMs)
{
    std::map<SeriesKey, HistoryLine> lines;
    // Without a run start the limit is the largest time there is, so the stored points are cut by
    // the span alone.
    const qint64 storedEnd = runStartMs.value_or(std::numeric_limits<qint64>::max());
    for (const RangeLine& part : stored) {
        const SeriesKey key{device, part.sensor, part.humidity ? SensorKind::Humidity : SensorKind::Temperature};
        // The line is made before its points are filtered, so a series with nothing in the span
        // still appears, without points.
        HistoryLine& line = lines[key];
        line.key = key;
        line.sensorName = part.name.toUtf8();
        for (const RangePoint& point : part.points)
            if (point.msecs >= fromMs && point.msecs <= toMs && point.msecs < storedEnd)
                line.points.push_back({point.msecs, point.value});
    }
    for (const HistoryLine& part : run) {
        HistoryLine& line = lines[part.key];
        line.key = part.key;
        line.sensorName = part.sensorName;
        bool first = true;
        for (const HistoryPoint& point : part.points) {
            if (point.msecs < fromMs || point.msecs > toMs)
                continue;
            // A NaN one millisecond before the run's first point breaks the curve: with stored
            // points up to 1000 and the run going on at 61000, it lies at 60999. A line without
            // stored points gets none, as there is nothing to separate.
            if (first && !line.points.empty())
                line.points.push_back({point.msecs - 1, std::numeric_limits<double>::quiet_NaN()});
            first = false;
            line.points.push_back(point);
        }
    }
    return InKeyOrder(lines);
}

std::vector<HistoryLine> UnwrittenLines(int device, const DeviceAddress& address,
                                        const std::vector<const StoredTurn*>& turns, qint64 fromMs, qint64 toMs)
{
    const QString host = DisplayText(address.host).trimmed();
    const QString port = DisplayText(address.port).trimmed();
    const QString tag = CommunityTag(address.community);
    std::map<SeriesKey, HistoryLine> lines;
    for (const StoredTurn* turn : turns) {
        // A turn names its device by text, not by index, so the address is brought into the same
        // form above and all three parts must match.
        if (turn->host != host || turn->port != port || turn->communityTag != tag)
            continue;
        const qint64 ms = turn->at * 1000;
        if (ms < fromMs || ms > toMs)
            continue;
        // Only lines already met get the gap; a sensor that first appears in a later turn starts
        // with its first reading.
        if (turn->readings.empty()) {
            for (auto& [key, line] : lines)
                line.points.push_back({ms, std::numeric_limits<double>::quiet_NaN()});
            continue;
        }
        for (const StoredReading& reading : turn->readings) {
            const SeriesKey key{device, reading.sensor, reading.humidity ? SensorKind::Humidity : SensorKind::Temperature};
            HistoryLine& line = lines[key];
            line.key = key;
            line.sensorName = reading.name.toUtf8();
            line.points.push_back({ms, reading.value.value_or(std::numeric_limits<double>::quiet_NaN())});
        }
    }
    std::vector<HistoryLine> shown;
    shown.reserve(lines.size());
    for (auto& [key, line] : lines)
        shown.push_back(std::move(line));
    return shown;
}

std::vector<HistoryLine> MergeUnwritten(int device, const std::vector<RangeLine>& stored,
                                        const std::vector<HistoryLine>& unwritten, qint64 fromMs, qint64 toMs)
{
    std::map<SeriesKey, HistoryLine> lines;
    for (const RangeLine& part : stored) {
        const SeriesKey key{device, part.sensor, part.humidity ? SensorKind::Humidity : SensorKind::Temperature};
        HistoryLine& line = lines[key];
        line.key = key;
        line.sensorName = part.name.toUtf8();
        for (const RangePoint& point : part.points)
            if (point.msecs >= fromMs && point.msecs <= toMs)
                line.points.push_back({point.msecs, point.value});
    }
    for (const HistoryLine& part : unwritten) {
        HistoryLine& line = lines[part.key];
        line.key = part.key;
        line.sensorName = part.sensorName;
        // With stored points up to 5000, unwritten ones at 5000 and 65000 add only the latter. A
        // line without stored points takes the smallest time there is, so the span alone decides.
        const qint64 after = line.points.empty() ? std::numeric_limits<qint64>::min() : line.points.back().msecs;
        for (const HistoryPoint& point : part.points)
            if (point.msecs > after && point.msecs >= fromMs && point.msecs <= toMs)
                line.points.push_back(point);
    }
    return InKeyOrder(lines);
}
