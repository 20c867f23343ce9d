#pragma once

#include "core/text.h"
#include "polling/reading_history.h"

#include <QtGlobal>

#include <functional>
#include <vector>

// One line of a device's history over a span of time.
struct HistoryLine {
    SeriesKey key;
    Text sensorName;                    // the last name the device sent for it
    std::vector<HistoryPoint> points;   // oldest first; a NaN value is a gap
};

// Where the readings of the past are read from for a chart: the history of
// this run in memory, or a store that outlives the program as well.
class HistorySource {
public:
    using LinesRead = std::function<void(std::vector<HistoryLine>)>;
    // Whether nobody waits for the lines any more; asked from any thread.
    // A read abandoned before it starts is not made, one under way is cut
    // short; done is called all the same, with what was read.
    using Abandoned = std::function<bool()>;

    virtual ~HistorySource() = default;
    // Reads the lines of a device (index into the device table), in the
    // order its row shows the values, with their points from fromMs to toMs
    // (since the epoch, both included), for a chart `columns` pixels wide
    // (a store may reduce them to about a pair of points per column). They
    // are handed to done on the caller's thread: at once, or once read
    // without holding up the caller's event loop. A source destroyed first
    // drops done uncalled. abandoned may be empty: the read is always made.
    virtual void Read(int device, qint64 fromMs, qint64 toMs, int columns, LinesRead done,
                      Abandoned abandoned) const = 0;
};

// The readings of this run, kept in memory by ReadingHistory.
class ReadingHistorySource final : public HistorySource {
public:
    explicit ReadingHistorySource(const ReadingHistory& history) : history_(history) {}
    std::vector<HistoryLine> Lines(int device, qint64 fromMs, qint64 toMs) const;
    // At once: the history is in memory.
    void Read(int device, qint64 fromMs, qint64 toMs, int columns, LinesRead done,
              Abandoned abandoned) const override;

private:
    const ReadingHistory& history_;
};
