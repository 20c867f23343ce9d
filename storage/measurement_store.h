#pragma once

#include "core/path_bytes.h"
#include "storage/store_settings.h"
#include "storage/stored_event.h"
#include "storage/stored_poll.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct StoreOptions {
    int queueLimit = 2000;       // polls waiting at most; the oldest go first
    int retryMs = 5000;          // how long a failed write waits before the next try
    int busyTimeoutMs = 2000;    // how long one write waits for another program's lock
};

// The writer of the measurement database: polls are handed over without
// waiting and written on a thread of its own, one transaction each, in the
// order they came. When the database cannot be written the polls wait in a
// bounded queue and are written once it can; the trouble is told once.
// Raw readings older than the settings keep are removed as time (the time
// of the polls) goes on.
class MeasurementStore final : public QObject {
    Q_OBJECT
public:
    MeasurementStore(PathBytes file, StoreSettings settings, StoreOptions options = {}, QObject* parent = nullptr);
    // Writes what still waits, if the database takes it now, and ends the
    // thread.
    ~MeasurementStore() override;

    // Never waits for the disk.
    void add(StoredPoll poll);
    // An event of the history, written on the thread as soon as it can be
    // (at most MaxWaitingEvents wait; the oldest give way).
    void addEvent(StoredEvent event);
    static constexpr std::size_t MaxWaitingEvents = 1000;

    const PathBytes& file() const { return file_; }
    int waiting() const;

signals:
    // A trouble with the database, told once until it is written again.
    void failed(const QString& message);
    // Written again after a failure.
    void recovered(const QString& message);
    // An older database being moved into the compact rows: told when it
    // starts, at every tenth of the work and when it is done.
    void migrating(const QString& message);
    // A poll of this time (seconds since the epoch) is in the database.
    void written(qint64 at);

private:
    void run();

    PathBytes file_;
    StoreSettings settings_;
    StoreOptions options_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<StoredPoll> queue_;
    std::vector<StoredEvent> events_;
    bool stopping_ = false;
    bool overflowTold_ = false;
    std::thread thread_;
};
