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
    thread_ = std::thread([this] { Run(); });
}

MeasurementStore::~MeasurementStore()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void MeasurementStore::Add(StoredPoll poll)
{
    bool overflow = false;
    {
        std::lock_guard lock(mutex_);
        if (int(queue_.size()) >= options_.queueLimit) {
            queue_.pop_front();
            overflow = !overflowTold_;
            overflowTold_ = true;
        }
        queue_.push_back(std::move(poll));
    }
    wake_.notify_all();
    if (overflow)
        emit Failed(StoreQueueFullMessage(file_.Display()));
}

void MeasurementStore::AddEvent(StoredEvent event)
{
    {
        std::lock_guard lock(mutex_);
        if (events_.size() >= MaxWaitingEvents)
            events_.erase(events_.begin());
        events_.push_back(std::move(event));
    }
    wake_.notify_all();
}

int MeasurementStore::Waiting() const
{
    std::lock_guard lock(mutex_);
    return int(queue_.size());
}

void MeasurementStore::Run()
{
    MeasurementDb db(file_.Bytes(), settings_.aggregateSeconds, options_.busyTimeoutMs);
    int toldTenth = -1;
    db.SetMigrationProgress([this, &toldTenth](qint64 done, qint64 total) {
        const int percent = int(done * 100 / std::max<qint64>(total, 1));
        if (done >= total) {
            emit Migrating(StoreMigratedMessage(file_.Display()));
            toldTenth = -1;
        } else if (percent / 10 != toldTenth) {
            toldTenth = percent / 10;
            emit Migrating(StoreMigratingMessage(file_.Display(), percent));
        }
    });
    bool failing = false;
    bool refused = false;   // a newer schema or no database: never written
    qint64 lastRetention = 0;
    std::optional<StoredPoll> current;   // taken from the queue, kept until written
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty() || current || !events_.empty(); });
        if (!events_.empty() && !refused) {
            std::vector<StoredEvent> events = std::exchange(events_, {});
            lock.unlock();
            const std::optional<StoreFailure> failure = db.WriteEvents(events);
            if (failure)
                db.Close();
            lock.lock();
            if (failure && failure->Passing() && !stopping_) {
                // Tried again with what comes meanwhile; the polls' own
                // writes tell the trouble.
                events.insert(events.end(), std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
                if (events.size() > MaxWaitingEvents)
                    events.erase(events.begin(), events.end() - std::ptrdiff_t(MaxWaitingEvents));
                events_ = std::move(events);
                wake_.wait_for(lock, std::chrono::milliseconds(options_.retryMs), [this] { return stopping_; });
            } else if (failure && !failure->Passing()) {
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
        const std::optional<StoreFailure> failure = db.Write(*current);
        const qint64 at = current->at;
        if (failure) {
            db.Close();
            if (!failing)
                emit Failed(StoreFailureMessage(*failure, file_.Display()));
            failing = true;
            lock.lock();
            if (!failure->Passing()) {
                refused = true;
                continue;
            }
            if (stopping_)
                return;
            wake_.wait_for(lock, std::chrono::milliseconds(options_.retryMs), [this] { return stopping_; });
            continue;
        }
        current.reset();
        emit Written(at);
        if (failing && Waiting() == 0) {
            failing = false;
            {
                std::lock_guard relock(mutex_);
                overflowTold_ = false;
            }
            emit Recovered(StoreRecoveredMessage(file_.Display()));
        }
        if (at - lastRetention >= RetentionEverySeconds) {
            lastRetention = at;
            const qint64 cutoff = at - qint64(settings_.rawDays) * 86400;
            int removed = RemovedPollsAtOnce;
            // Polls that wait go first: the removal goes on after them.
            while (removed == RemovedPollsAtOnce && Waiting() == 0
                   && !db.RemoveRawBefore(cutoff, RemovedPollsAtOnce, &removed)) {
            }
            if (removed == RemovedPollsAtOnce)
                lastRetention = 0;
        }
        lock.lock();
    }
}
