#pragma once

#include "polling/history_source.h"
#include "polling/reading_history.h"
#include "storage/measurement_reader.h"

#include <optional>
#include <vector>

// The time of this run's first reading of a device, in milliseconds since
// the epoch; nothing before the device's first reading.
std::optional<qint64> FirstReadingMs(const ReadingHistory& history, int device);

// A device's lines from fromMs to toMs (both included) as one chart shows
// them: the database's points before this run's first reading (runStartMs,
// nothing when this run has none), this run's points from it on, and a gap
// just before the first of this run's points in the span on a line that
// also has earlier points from the database: the program was not running
// between the two. A line of either part is a line of the whole, in key
// order; it keeps this run's sensor name where it has one.
std::vector<HistoryLine> MergeHistory(int device, const std::vector<RangeLine>& stored,
                                      const std::vector<HistoryLine>& run, std::optional<qint64> runStartMs,
                                      qint64 fromMs, qint64 toMs);
