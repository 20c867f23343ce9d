#pragma once

#include "polling/history_source.h"

#include <optional>
#include <vector>

// A device's lines over a span of time on one time axis, as a chart draws
// them: the lines share the times, and a line without a value at a time
// (a gap, or nothing read then) has none there.
struct ChartData {
    struct Line {
        SeriesKey key;
        Text sensorName;
        std::vector<std::optional<double>> values;   // one per time
    };

    std::vector<double> times;   // seconds since the epoch, ascending
    std::vector<Line> lines;
    bool reduced = false;        // whether points were merged into columns
};

// The lines on a chart `columns` pixels wide from fromMs to toMs. When they
// hold no more times than two per column they are laid out as read. Else
// the span is cut into that many columns, and each column gives every line
// two points, a quarter and three quarters into it: the lowest value read
// in the column, then the highest, so a spike of a single reading still
// shows. A column in which a line had a gap gives it its lowest value and a
// gap; one in which it had nothing, two gaps.
ChartData ReduceForChart(const std::vector<HistoryLine>& lines, qint64 fromMs, qint64 toMs, int columns);
