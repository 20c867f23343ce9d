/*
 * Delivers notifications from one background thread, so callers never wait for the network.
 * notify() and sendTest() put jobs into a queue; run() takes the one due first, hands it to
 * Deliver and either reports the result or puts the job back for a later attempt. The queue, the
 * channels and the timing are shared under mutex_, and wake_ tells the thread that something has
 * changed. Results found on the thread go through post(), so their signals are emitted in the
 * thread the notifier belongs to.
 */
#include "alarm/notifier.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

Notifier::Notifier(NotifierOptions options, QObject* parent) : QObject(parent), options_(std::move(options))
{
    // Started in the body, once the members are built, because run() uses the mutex and the queue
    // at once.
    thread_ = std::thread([this] { run(); });
}

Notifier::~Notifier()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock, so the change cannot fall between run()'s check and its wait, where
        // the wake-up would be missed. Jobs still waiting are given up without a signal.
        stopping_ = true;
    }
    wake_.notify_all();
    // An attempt under way sees stopping_ in libcurl's progress callback.
    thread_.join();
}

void Notifier::setChannels(std::vector<NotificationChannel> channels)
{
    std::vector<Job> gone;
    {
        const std::lock_guard lock(mutex_);
        channels_ = std::move(channels);
        for (auto job = jobs_.begin(); job != jobs_.end();) {
            // Jobs hold a channel's name, not its settings. One that waits for a retry therefore
            // goes out with the new settings if the name is still there. A test with its own
            // channel does not depend on the list.
            const bool there = job->own || std::any_of(channels_.begin(), channels_.end(),
                                           [&](const NotificationChannel& c) { return c.name == job->channel; });
            if (there) {
                ++job;
            } else {
                gone.push_back(std::move(*job));
                job = jobs_.erase(job);
            }
        }
    }
    // Emitted after the lock is released, since a directly connected slot may call waiting() or
    // notify(), which take the same mutex.
    for (const Job& job : gone)
        emit dropped(job.channel, job.text.subject, QStringLiteral("a csatorna kikerült a beállításokból"));
    wake_.notify_all();
}

void Notifier::setTiming(int attemptTimeoutMs, std::vector<int> retryDelaysMs)
{
    // A job already waiting keeps its due time; the new delays count from its next failure. If the
    // new list is shorter than the attempts already made, that failure is final.
    const std::lock_guard lock(mutex_);
    options_.attemptTimeoutMs = attemptTimeoutMs;
    options_.retryDelaysMs = std::move(retryDelaysMs);
}

std::vector<std::pair<QString, QString>> Notifier::channels() const
{
    const std::lock_guard lock(mutex_);
    std::vector<std::pair<QString, QString>> names;
    for (const NotificationChannel& channel : channels_)
        names.emplace_back(channel.name, channel.server);
    return names;
}

bool Notifier::hasChannels() const
{
    const std::lock_guard lock(mutex_);
    return !channels_.empty();
}

std::size_t Notifier::waiting() const
{
    const std::lock_guard lock(mutex_);
    // Counts tests and waiting retries too, but not the job being delivered, which run() has
    // already taken out.
    return jobs_.size();
}

void Notifier::notify(const NotificationText& text)
{
    std::vector<Job> overflow;
    {
        const std::lock_guard lock(mutex_);
        for (const NotificationChannel& channel : channels_) {
            if (!HasRecipients(channel, text))
                continue;
            // The limit holds for each channel by itself, so a dead mail server cannot push out
            // webhook messages. Tests are neither counted nor dropped. With a limit of 3 and 3
            // waiting, one goes before the new one is added.
            const auto waiting = std::count_if(jobs_.begin(), jobs_.end(),
                                               [&](const Job& job) { return job.channel == channel.name && !job.test; });
            if (std::size_t(waiting) >= options_.maxWaiting) {
                // The oldest gives way: the newest says how things are now.
                const auto oldest = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& job) {
                    return job.channel == channel.name && !job.test;
                });
                overflow.push_back(std::move(*oldest));
                jobs_.erase(oldest);
            }
            jobs_.push_back({channel.name, text, false, std::nullopt, 0, Clock::now(), nextOrder_++});
        }
    }
    for (const Job& job : overflow)
        emit dropped(job.channel, job.text.subject, QStringLiteral("túl sok értesítés várt erre a csatornára"));
    wake_.notify_all();
}

void Notifier::sendTest(const QString& channel, const NotificationText& text)
{
    {
        const std::lock_guard lock(mutex_);
        // The name is not checked here; if there is no such channel, run() reports the test as
        // failed.
        jobs_.push_back({channel, text, true, std::nullopt, 0, Clock::now(), nextOrder_++});
    }
    wake_.notify_all();
}

void Notifier::sendTest(const NotificationChannel& channel, const NotificationText& text)
{
    {
        const std::lock_guard lock(mutex_);
        // The job carries its own copy of the channel, so settings can be tried before they are
        // passed to setChannels().
        jobs_.push_back({channel.name, text, true, channel, 0, Clock::now(), nextOrder_++});
    }
    wake_.notify_all();
}

void Notifier::post(std::function<void()> tell)
{
    // Queued to the notifier's own thread; dropped when it is gone by then.
    QMetaObject::invokeMethod(this, std::move(tell), Qt::QueuedConnection);
}

void Notifier::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The job due first; the one queued first among those due together.
        auto next = std::min_element(jobs_.begin(), jobs_.end(), [](const Job& a, const Job& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == jobs_.end()) {
            // Waiting needs no condition of its own: after any wake-up the loop checks stopping_
            // and looks through the queue again.
            wake_.wait(lock);
            continue;
        }
        if (next->due > Clock::now()) {
            wake_.wait_until(lock, next->due);
            // The lock was free during the wait, so this job may be gone or an earlier one queued;
            // the choice has to be made afresh.
            continue;
        }
        // Taken out before the lock is released, because other threads may change the queue
        // meanwhile and the iterator would no longer hold.
        Job job = std::move(*next);
        jobs_.erase(next);
        const auto channel = std::find_if(channels_.begin(), channels_.end(),
                                          [&](const NotificationChannel& c) { return c.name == job.channel; });
        // Reached by a test for an unknown name, or by a retry queued after its channel was
        // removed during the attempt.
        if (channel == channels_.end() && !job.own) {
            lock.unlock();
            post([this, job] {
                if (job.test)
                    emit failed(job.channel, QString(), QStringLiteral("ez a csatorna nincs beállítva"), true);
                else
                    emit dropped(job.channel, job.text.subject, QStringLiteral("a csatorna kikerült a beállításokból"));
            });
            lock.lock();
            continue;
        }
        // Copied under the lock, since setChannels() may replace the list while the delivery runs
        // without it.
        const NotificationChannel sending = job.own ? *job.own : *channel;
        const int timeoutMs = options_.attemptTimeoutMs;
        lock.unlock();
        const DeliveryOutcome outcome = Deliver(sending, job.text, timeoutMs, &stopping_);
        lock.lock();
        if (stopping_)
            break;
        const QString server = sending.server;
        if (outcome.delivered) {
            // The lock is held here, but the signal is only queued, so no slot runs under it.
            post([this, job, server] { emit delivered(job.channel, server, job.test); });
        } else if (outcome.transient && !job.test && job.attempt < options_.retryDelaysMs.size()) {
            // Attempts count from 0. With delays of 30 and 120 seconds, the first failure waits
            // 30, the second 120, and the third finds no delay left and is reported as given up
            // after 3 attempts. A test is tried once, so the user gets the answer straight away.
            const int delay = options_.retryDelaysMs[job.attempt];
            post([this, job, server, cause = outcome.cause, delay] { emit retrying(job.channel, server, cause, delay); });
            job.attempt += 1;
            job.due = Clock::now() + std::chrono::milliseconds(delay);
            jobs_.push_back(std::move(job));
        } else {
            const QString cause = outcome.transient && !job.test
                                      ? QStringLiteral("%1 (%2 próbálkozás után feladva)").arg(outcome.cause).arg(job.attempt + 1)
                                      : outcome.cause;
            post([this, job, server, cause] { emit failed(job.channel, server, cause, job.test); });
        }
    }
}
