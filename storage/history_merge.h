#pragma once

#include "polling/history_source.h"
#include "polling/reading_history.h"
#include "storage/measurement_reader.h"
#include "storage/stored_poll.h"
#include "config/monitor_config.h"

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

// A device's lines (device: its index, address: how the turns name it) from
// this run's turns the database does not have yet, oldest first, from fromMs
// to toMs (both included): each value a point, a missing value a gap, and
// a turn without values a gap in every line it had.
std::vector<HistoryLine> UnwrittenLines(int device, const DeviceAddress& address,
                                        const std::vector<const StoredTurn*>& turns, qint64 fromMs, qint64 toMs);

// A device's lines from fromMs to toMs (both included) when this run's part
// is what the database does not have yet: the database's points, then on
// each line the unwritten points later than its last one (a poll written
// while the database was read is in both, and counted once). No gap is
// put between them: they are one run.
std::vector<HistoryLine> MergeUnwritten(int device, const std::vector<RangeLine>& stored,
                                        const std::vector<HistoryLine>& unwritten, qint64 fromMs, qint64 toMs);
