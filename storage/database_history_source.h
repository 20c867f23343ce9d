#pragma once

#include "config/monitor_config.h"
#include "core/path_bytes.h"
#include "polling/history_source.h"

#include <QObject>

#include <optional>
#include <vector>

class QThreadPool;

// The history of the charts from the measurement database where it has the
// device, and from this run's history in memory after this run's first
// reading (see MergeHistory). The database is read on a thread of its own,
// one request at a time, reduced there to about a pair of points per pixel
// column; this run's part is read on the owner's thread when asked. Without
// a database, or when it cannot be read or never had the device, the lines
// are this run's alone. A read nobody waits for any more is skipped, or
// interrupted part way (SQLite's progress handler), and answered with this
// run's part alone.
class DatabaseHistorySource final : public QObject, public HistorySource {
    Q_OBJECT
public:
    explicit DatabaseHistorySource(const ReadingHistory& history, QObject* parent = nullptr);
    // Waits for a reading of the database under way; what it read is dropped.
    ~DatabaseHistorySource() override;

    // The database to read; nothing reads the history alone.
    void SetDatabase(std::optional<PathBytes> file);
    // The configured devices in line order: a device is found in the
    // database by its host, port and community, whatever its line was.
    void SetAddresses(std::vector<DeviceAddress> addresses);

    void Read(int device, qint64 fromMs, qint64 toMs, int columns, LinesRead done,
              Abandoned abandoned) const override;

    // Reads waiting for the database, the one under way included.
    int Waiting() const { return waiting_; }

private:
    const ReadingHistory& history_;
    ReadingHistorySource memory_;
    std::optional<PathBytes> database_;
    std::vector<DeviceAddress> addresses_;
    mutable int waiting_ = 0;
    // Last: its destruction waits for a reading under way.
    QThreadPool* pool_ = nullptr;
};
