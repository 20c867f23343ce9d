#pragma once

#include "core/text.h"
#include "polling/reading_history.h"

#include <QByteArray>
#include <QLocale>
#include <QtGlobal>

#include <functional>
#include <optional>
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
    virtual void read(int device, qint64 fromMs, qint64 toMs, int columns, LinesRead done,
                      Abandoned abandoned) const = 0;

    // For a chart that asks again whenever a poll has ended, is resized or
    // moved: the lines at hand are handed to done at once (this run's, and
    // what the store last read for a chart of the same device). When the
    // store has to be read for this span (it has not been, or the span
    // moved by more than a 200th of it at either end), it is read off the
    // caller's thread, and stored is called on the caller's thread once it
    // has been: the chart asks again and gets the whole. A source keeps
    // what it read for one chart. Without a store, done is all there is.
    virtual void readForChart(int device, qint64 fromMs, qint64 toMs, int columns, LinesRead done,
                              std::function<void()> stored) const;
    // The time of the device's newest reading the source knows of without
    // reading anything (this run's, or the last read for a chart): where a
    // chart that follows the newest readings ends. Nothing when none is known.
    virtual std::optional<qint64> newestMs(int device) const;

    // The device's readings from `from` to `to` (seconds since the epoch,
    // both included) as a CSV file in the locale's conventions, handed to
    // done on the caller's thread, at once or once read; nothing when they
    // cannot be read. A source without them gives nothing.
    using CsvRead = std::function<void(std::optional<QByteArray>)>;
    virtual void readCsv(int device, qint64 from, qint64 to, const QLocale& locale, CsvRead done) const;
};

// The time of this run's newest reading (or gap) of a device, in
// milliseconds since the epoch; nothing before the device's first turn.
std::optional<qint64> NewestReadingMs(const ReadingHistory& history, int device);

// The readings of this run, kept in memory by ReadingHistory.
class ReadingHistorySource final : public HistorySource {
public:
    explicit ReadingHistorySource(const ReadingHistory& history) : history_(history) {}
    std::vector<HistoryLine> lines(int device, qint64 fromMs, qint64 toMs) const;
    // At once: the history is in memory.
    void read(int device, qint64 fromMs, qint64 toMs, int columns, LinesRead done,
              Abandoned abandoned) const override;
    std::optional<qint64> newestMs(int device) const override;
    // This run's readings of the device, all of them.
    void readCsv(int device, qint64 from, qint64 to, const QLocale& locale, CsvRead done) const override;

private:
    const ReadingHistory& history_;
};
