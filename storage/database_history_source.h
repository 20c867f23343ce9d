#pragma once

#include "config/monitor_config.h"
#include "core/path_bytes.h"
#include "polling/history_source.h"
#include "storage/measurement_reader.h"
#include "storage/stored_poll.h"

#include <QObject>

#include <deque>
#include <optional>
#include <vector>

class QThreadPool;

// The history of the charts: the measurement database, and this run. This
// run is either its history in memory (the window keeps one for its
// chart), which is taken after this run's first reading (see
// MergeHistory), or, for a program that keeps none, the turns the database
// does not have yet: those handed to its writer and not yet written, and
// those of the poll under way (see MergeUnwritten), so a chart misses
// nothing of the last seconds. The database is read on a thread of its
// own, one request at a time, reduced there to about a pair of points per
// pixel column; this run's part is taken on the owner's thread when asked.
// Without a database, or when it cannot be read or never had the device,
// the lines are this run's alone. A read nobody waits for any more is
// skipped, or interrupted part way (SQLite's progress handler), and
// answered with this run's part alone.
class DatabaseHistorySource final : public QObject, public HistorySource {
    Q_OBJECT
public:
    // With this run's history in memory.
    explicit DatabaseHistorySource(const ReadingHistory& history, QObject* parent = nullptr);
    // Without: this run's part is the turns the database does not have yet.
    explicit DatabaseHistorySource(QObject* parent = nullptr);
    // Waits for a reading of the database under way; what it read is dropped.
    ~DatabaseHistorySource() override;

    // The database to read; nothing reads this run alone.
    void setDatabase(std::optional<PathBytes> file);
    // The configured devices in line order: a device is found in the
    // database by its host, port and community, whatever its line was.
    void setAddresses(std::vector<DeviceAddress> addresses);

    // Without a history in memory: a turn of the poll under way, the end of
    // the poll whose turns were handed to the database's writer (its time),
    // and the writer's word that the poll of that time is written. Turns
    // are kept until their poll is written, at most MaxUnwrittenPolls polls
    // (the writer's own queue gives way past its bound as well).
    void turnRecorded(const StoredTurn& turn);
    void pollHandedOver(qint64 at);
    void pollWritten(qint64 at);
    static constexpr std::size_t MaxUnwrittenPolls = 2001;
    // Turns kept for that, the poll under way's included.
    std::size_t unwrittenTurns() const;

    void read(int device, qint64 fromMs, qint64 toMs, int columns, LinesRead done,
              Abandoned abandoned) const override;
    void readForChart(int device, qint64 fromMs, qint64 toMs, int columns, LinesRead done,
                      std::function<void()> stored) const override;
    std::optional<qint64> newestMs(int device) const override;
    // From the database when there is one (read on its thread), else this
    // run's history in memory, all of it.
    void readCsv(int device, qint64 from, qint64 to, const QLocale& locale, CsvRead done) const override;

    // Reads waiting for the database, the one under way included.
    int waiting() const { return waiting_; }

private:
    // What was read of the database for a chart: a device's lines over
    // [from, to) in seconds, and the device's last turn there (0 if none).
    struct ChartPart {
        int device = -1;
        qint64 from = 0;
        qint64 to = 0;
        std::vector<RangeLine> lines;
        qint64 newest = 0;
    };
    struct UnwrittenPoll {
        qint64 at = 0;        // 0 while the poll is under way
        std::vector<StoredTurn> turns;
    };

    std::optional<qint64> runStartMs(int device) const;
    std::vector<HistoryLine> runLines(int device, qint64 fromMs, qint64 toMs) const;
    std::vector<HistoryLine> merged(int device, const std::vector<RangeLine>& stored,
                                    const std::vector<HistoryLine>& run, std::optional<qint64> runStartMs,
                                    qint64 fromMs, qint64 toMs) const;
    void requestChartPart(int device, qint64 from, qint64 to, int columns, std::function<void()> stored) const;

    const ReadingHistory* history_ = nullptr;
    std::optional<PathBytes> database_;
    std::vector<DeviceAddress> addresses_;
    std::deque<UnwrittenPoll> unwritten_;
    mutable int waiting_ = 0;
    mutable std::optional<ChartPart> chartPart_;      // the last read for a chart
    mutable std::optional<ChartPart> chartAsked_;     // what the last chart request asked for
    mutable quint64 chartRequest_ = 0;
    // Last: its destruction waits for a reading under way.
    QThreadPool* pool_ = nullptr;
};
