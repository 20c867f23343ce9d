/*
 * Two waiting lists, one of polls and one of events, are filled by callers under a mutex and
 * emptied by one worker thread that alone touches the database. The worker takes the events as a
 * batch before the next poll, and lets go of the mutex around its writes so that callers never
 * wait for the disk. After a passing failure a poll is kept and tried again following a pause;
 * after a lasting one nothing more is written. The stop flag, set by the destructor, lets the
 * worker finish the queue but ends the retries.
 */
#include "storage/measurement_store.h"

#include "storage/measurement_db.h"
#include "storage/store_messages.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <utility>

namespace {

// Old raw readings are looked for at most once an hour of poll time, and
// removed a day's polls at a time so that a write never waits long.
constexpr qint64 RetentionEverySeconds = 3600;
constexpr int RemovedPollsAtOnce = 500;

} // namespace

MeasurementStore::MeasurementStore(PathBytes file, StoreSettings settings, StoreOptions options, QObject* parent)
    : QObject(parent), file_(std::move(file)), settings_(settings), options_(options)
{
    // Started in the body, when the members that run() uses are already built.
    thread_ = std::thread([this] { run(); });
}

MeasurementStore::~MeasurementStore()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex: otherwise the worker could test its wait condition, miss the change
        // and sleep through the notification.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void MeasurementStore::add(StoredPoll poll)
{
    bool overflow = false;
    {
        std::lock_guard lock(mutex_);
        // At a limit of 2000 with 2000 waiting, the oldest is dropped and the new one brings the
        // count back to 2000. A poll the worker has already taken is not counted.
        if (int(queue_.size()) >= options_.queueLimit) {
            queue_.pop_front();
            overflow = !overflowTold_;
            overflowTold_ = true;
        }
        queue_.push_back(std::move(poll));
    }
    wake_.notify_all();
    // Emitted after the mutex is released: a directly connected slot that calls waiting() or add()
    // would otherwise deadlock.
    if (overflow)
        emit failed(StoreQueueFullMessage(file_.display()));
}

void MeasurementStore::addEvent(StoredEvent event)
{
    {
        std::lock_guard lock(mutex_);
        if (events_.size() >= MaxWaitingEvents)
            events_.erase(events_.begin());
        events_.push_back(std::move(event));
    }
    wake_.notify_all();
}

int MeasurementStore::waiting() const
{
    std::lock_guard lock(mutex_);
    return int(queue_.size());
}

void MeasurementStore::run()
{
    MeasurementDb db(file_.bytes(), settings_.aggregateSeconds, options_.busyTimeoutMs);
    int toldTenth = -1;
    db.setMigrationProgress([this, &toldTenth](qint64 done, qint64 total) {
        // For example 50 of 400 gives 12 percent, so tenth 1 is told; 19 percent is still tenth 1
        // and stays silent. The lower bound of 1 avoids a division by zero.
        const int percent = int(done * 100 / std::max<qint64>(total, 1));
        if (done >= total) {
            emit migrating(StoreMigratedMessage(file_.display()));
            toldTenth = -1;
        } else if (percent / 10 != toldTenth) {
            toldTenth = percent / 10;
            emit migrating(StoreMigratingMessage(file_.display(), percent));
        }
    });
    bool failing = false;
    bool refused = false;   // a newer schema or no database: never written
    qint64 lastRetention = 0;
    std::optional<StoredPoll> current;   // taken from the queue, kept until written
    std::unique_lock lock(mutex_);
    for (;;) {
        // A poll kept for another try is no longer in the queue, so current has to be tested too,
        // or it would lie unwritten until something else arrived.
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty() || current || !events_.empty(); });
        if (!events_.empty() && !refused) {
            std::vector<StoredEvent> events = std::exchange(events_, {});
            lock.unlock();
            const std::optional<StoreFailure> failure = db.writeEvents(events);
            if (failure)
                db.close();
            lock.lock();
            // While stopping, a failed batch is not put back: it would be taken first again and
            // again, and the destructor's join would not return.
            if (failure && failure->passing() && !stopping_) {
                // Tried again with what comes meanwhile; the polls' own
                // writes tell the trouble.
                events.insert(events.end(), std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
                // The newest are kept: 600 failed events and 700 new ones make 1300, so the first
                // 300 go.
                if (events.size() > MaxWaitingEvents)
                    events.erase(events.begin(), events.end() - std::ptrdiff_t(MaxWaitingEvents));
                events_ = std::move(events);
                wake_.wait_for(lock, std::chrono::milliseconds(options_.retryMs), [this] { return stopping_; });
            } else if (failure && !failure->passing()) {
                refused = true;
            }
            continue;
        }
        events_.clear();
        if (!current) {
            if (queue_.empty())
                return;
            current = std::move(queue_.front());
            queue_.pop_front();
        }
        if (refused) {
            current.reset();
            queue_.clear();
            continue;
        }
        lock.unlock();
        const std::optional<StoreFailure> failure = db.write(*current);
        const qint64 at = current->at;
        if (failure) {
            db.close();
            if (!failing)
                emit failed(StoreFailureMessage(*failure, file_.display()));
            failing = true;
            lock.lock();
            if (!failure->passing()) {
                refused = true;
                continue;
            }
            // Ends here rather than retrying, so that a database that stays locked cannot hold up
            // the destructor.
            if (stopping_)
                return;
            wake_.wait_for(lock, std::chrono::milliseconds(options_.retryMs), [this] { return stopping_; });
            continue;
        }
        current.reset();
        emit written(at);
        // waiting() takes the mutex itself, so it may be called only while this thread does not
        // hold it. Recovery is told once the backlog is gone, not at the first successful write.
        if (failing && waiting() == 0) {
            failing = false;
            {
                std::lock_guard relock(mutex_);
                overflowTold_ = false;
            }
            emit recovered(StoreRecoveredMessage(file_.display()));
        }
        // lastRetention starts at 0, so the first poll written normally sets off a removal.
        if (at - lastRetention >= RetentionEverySeconds) {
            lastRetention = at;
            // With 30 days the cutoff lies 2592000 seconds before this poll. The product is taken
            // in 64 bits because an int would overflow above 24855 days.
            const qint64 cutoff = at - qint64(settings_.rawDays) * 86400;
            int removed = RemovedPollsAtOnce;
            // Polls that wait go first: the removal goes on after them.
            while (removed == RemovedPollsAtOnce && waiting() == 0
                   && !db.removeRawBefore(cutoff, RemovedPollsAtOnce, &removed)) {
            }
            // A full last batch means the loop stopped before it ran out of old rows, or never
            // began because polls waited. Zero makes the next written poll carry on instead of
            // waiting an hour.
            if (removed == RemovedPollsAtOnce)
                lastRetention = 0;
        }
        lock.lock();
    }
}
