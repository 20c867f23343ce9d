/*
 * Turns history lines into chart data in which all lines share one time axis, in seconds, and each
 * line has one value or none per time. ReduceForChart counts the distinct times first: few enough
 * go through AsRead unchanged, more are gathered into columns that keep each line's lowest and
 * highest value.
 */
#include "web/chart_data.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// With points at 1000 and 2000 ms in one line and 2000 and 3000 ms in another, the axis is 1, 2, 3
// and each line has one empty place.
ChartData AsRead(const std::vector<HistoryLine>& lines)
{
    ChartData chart;
    std::vector<qint64> times;
    for (const HistoryLine& line : lines)
        for (const HistoryPoint& point : line.points)
            times.push_back(point.msecs);
    // unique() drops only neighbouring duplicates, so the sort must come first.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    chart.times.reserve(times.size());
    for (const qint64 ms : times)
        chart.times.push_back(double(ms) / 1000.0);

    for (const HistoryLine& line : lines) {
        ChartData::Line out{line.key, line.sensorName, std::vector<std::optional<double>>(times.size())};
        for (const HistoryPoint& point : line.points) {
            // Every point's time was gathered above, so the search finds it exactly. If a line has
            // two points at one time, the later one in the list stays.
            const auto at = std::lower_bound(times.begin(), times.end(), point.msecs) - times.begin();
            out.values[static_cast<std::size_t>(at)] =
                std::isnan(point.value) ? std::nullopt : std::optional<double>(point.value);
        }
        chart.lines.push_back(std::move(out));
    }
    return chart;
}

// How many distinct times the lines hold, counted no further than past
// atMost: a line longer than that settles it at once.
std::size_t DistinctTimes(const std::vector<HistoryLine>& lines, std::size_t atMost)
{
    std::size_t total = 0;
    for (const HistoryLine& line : lines) {
        if (line.points.size() > atMost)
            return line.points.size();
        total += line.points.size();
    }
    // The sum counts a shared time once per line, so it can only be too high. Three lines of 1000
    // points at the same times make 3000, yet 1000 distinct, which only the sort below shows.
    if (total <= atMost)
        return total;
    std::vector<qint64> times;
    times.reserve(total);
    for (const HistoryLine& line : lines)
        for (const HistoryPoint& point : line.points)
            times.push_back(point.msecs);
    std::sort(times.begin(), times.end());
    return static_cast<std::size_t>(std::unique(times.begin(), times.end()) - times.begin());
}

}  // namespace

ChartData ReduceForChart(const std::vector<HistoryLine>& lines, qint64 fromMs, qint64 toMs, int columns)
{
    // At least one column, as the width is divided by this number.
    columns = std::max(columns, 1);
    const auto pairs = static_cast<std::size_t>(2 * columns);
    // An empty or reversed range has no width to divide, so it is not reduced either. AsRead does
    // not look at the range and keeps points outside it.
    if (toMs <= fromMs || DistinctTimes(lines, pairs) <= pairs)
        return AsRead(lines);

    const double span = double(toMs - fromMs);
    const double width = span / columns;
    ChartData chart;
    chart.reduced = true;

    struct Column {
        double min = std::numeric_limits<double>::infinity();
        double max = -std::numeric_limits<double>::infinity();
        bool gap = false;
        bool any = false;
    };
    std::vector<std::vector<Column>> perLine(lines.size(), std::vector<Column>(static_cast<std::size_t>(columns)));
    std::vector<bool> used(static_cast<std::size_t>(columns), false);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        for (const HistoryPoint& point : lines[l].points) {
            if (point.msecs < fromMs || point.msecs > toMs)
                continue;
            // A point exactly at toMs would fall one past the end: over 0 to 1000 ms in 4 columns,
            // 1000 / 250 is 4, held to column 3.
            const auto c = std::min<std::size_t>(static_cast<std::size_t>(double(point.msecs - fromMs) / width),
                                                 static_cast<std::size_t>(columns - 1));
            Column& column = perLine[l][c];
            // Set before the NaN check, so a column holding only gaps still gets its times and the
            // break shows.
            used[c] = true;
            if (std::isnan(point.value)) {
                column.gap = true;
                continue;
            }
            column.any = true;
            column.min = std::min(column.min, point.value);
            column.max = std::max(column.max, point.value);
        }
    }

    for (std::size_t c = 0; c < used.size(); ++c) {
        if (!used[c])
            continue;
        const double start = double(fromMs) + width * double(c);
        // Two times inside the column keep the axis ascending: for 0 to 250 ms they are 0.0625 and
        // 0.1875 s.
        chart.times.push_back((start + width / 4) / 1000.0);
        chart.times.push_back((start + 3 * width / 4) / 1000.0);
    }
    for (std::size_t l = 0; l < lines.size(); ++l) {
        ChartData::Line out{lines[l].key, lines[l].sensorName, {}};
        out.values.reserve(chart.times.size());
        // Must skip the same columns as the loop above, or values slip against the times.
        for (std::size_t c = 0; c < used.size(); ++c) {
            if (!used[c])
                continue;
            const Column& column = perLine[l][c];
            // The lowest goes first, whichever came first in time. A gap in the column empties the
            // second place, so the line breaks there.
            out.values.push_back(column.any ? std::optional<double>(column.min) : std::nullopt);
            out.values.push_back(column.any && !column.gap ? std::optional<double>(column.max) : std::nullopt);
        }
        chart.lines.push_back(std::move(out));
    }
    return chart;
}
