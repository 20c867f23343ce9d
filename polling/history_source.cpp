/*
 * Serves past readings to charts and exports. ReadingHistorySource answers from memory and calls
 * done before it returns, so callers must be ready for that. The HistorySource versions are
 * fallbacks for a source without a store: a chart read becomes a plain read, and newest time and
 * CSV come back as nothing.
 */
#include "polling/history_source.h"

#include "polling/history_csv.h"

#include <algorithm>

std::vector<HistoryLine> ReadingHistorySource::lines(int device, qint64 fromMs, qint64 toMs) const
{
    std::vector<HistoryLine> lines;
    for (const SeriesKey& key : history_.seriesOf(device)) {
        HistoryLine line;
        line.key = key;
        line.sensorName = history_.sensorName(key);
        const std::vector<HistoryPoint> all = history_.points(key);
        const auto first = std::lower_bound(all.begin(), all.end(), fromMs,
                                            [](const HistoryPoint& p, qint64 ms) { return p.msecs < ms; });
        // Both searches need the points sorted by time. Starting at first keeps the range valid
        // even when toMs lies before fromMs, which gives no points. With points at 1000, 2000 and
        // 3000, a span from 2000 to 3000 gives the last two.
        const auto last = std::upper_bound(first, all.end(), toMs,
                                           [](qint64 ms, const HistoryPoint& p) { return ms < p.msecs; });
        line.points.assign(first, last);
        lines.push_back(std::move(line));
    }
    return lines;
}

void ReadingHistorySource::read(int device, qint64 fromMs, qint64 toMs, int /*columns*/, LinesRead done,
                                Abandoned /*abandoned*/) const
{
    done(lines(device, fromMs, toMs));
}

void HistorySource::readForChart(int device, qint64 fromMs, qint64 toMs, int columns, LinesRead done,
                                 std::function<void()> /*stored*/) const
{
    read(device, fromMs, toMs, columns, std::move(done), {});
}

std::optional<qint64> HistorySource::newestMs(int /*device*/) const
{
    return std::nullopt;
}

std::optional<qint64> NewestReadingMs(const ReadingHistory& history, int device)
{
    std::optional<qint64> newest;
    for (const SeriesKey& key : history.seriesOf(device)) {
        const std::vector<HistoryPoint> points = history.points(key);
        // Calling back() on an empty vector is undefined, so a series without points is passed
        // over.
        if (!points.empty())
            newest = std::max(newest.value_or(points.back().msecs), points.back().msecs);
    }
    return newest;
}

std::optional<qint64> ReadingHistorySource::newestMs(int device) const
{
    return NewestReadingMs(history_, device);
}

void HistorySource::readCsv(int /*device*/, qint64 /*from*/, qint64 /*to*/, const QLocale& /*locale*/,
                            CsvRead done) const
{
    done(std::nullopt);
}

void ReadingHistorySource::readCsv(int device, qint64 /*from*/, qint64 /*to*/, const QLocale& /*locale*/,
                                   CsvRead done) const
{
    // Hands over a text even for a device without series, then with the header alone.
    done(HistoryCsv(history_, device));
}
