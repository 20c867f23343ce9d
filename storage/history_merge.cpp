#include "storage/history_merge.h"

#include <algorithm>
#include <limits>
#include <map>

std::optional<qint64> FirstReadingMs(const ReadingHistory& history, int device)
{
    std::optional<qint64> first;
    for (const SeriesKey& key : history.SeriesOf(device)) {
        const std::vector<HistoryPoint> points = history.Points(key);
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
    const qint64 storedEnd = runStartMs.value_or(std::numeric_limits<qint64>::max());
    for (const RangeLine& part : stored) {
        const SeriesKey key{device, part.sensor, part.humidity ? SensorKind::Humidity : SensorKind::Temperature};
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
            if (first && !line.points.empty())
                line.points.push_back({point.msecs - 1, std::numeric_limits<double>::quiet_NaN()});
            first = false;
            line.points.push_back(point);
        }
    }
    std::vector<HistoryLine> merged;
    merged.reserve(lines.size());
    for (auto& [key, line] : lines)
        merged.push_back(std::move(line));
    return merged;
}
