#include "monitor/poll_cadence.h"

#include <algorithm>

PreciseCadenceTimer::PreciseCadenceTimer()
{
    timer_.setSingleShot(true);
    // A period's single wait must not come seconds late, as a coarse timer
    // of that length may.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { wake(); });
}

PollCadence::PollCadence(const MonotonicClock& clock, std::unique_ptr<CadenceTimer> timer, QObject* parent)
    : QObject(parent), clock_(clock), timer_(timer ? std::move(timer) : std::make_unique<PreciseCadenceTimer>())
{
    timer_->setWake([this] { onWake(); });
}

PollCadence::~PollCadence()
{
    timer_->setWake(nullptr);
}

void PollCadence::start()
{
    pollWhenDue_ = true;
    timer_->start(0);
}

void PollCadence::stop()
{
    timer_->stop();
}

void PollCadence::pollStarted()
{
    timer_->stop();
    pollWhenDue_ = false;
    ticksSincePoll_ = 0;
    polled_ = true;
    pollStartedAt_ = clock_.elapsedMs();
}

void PollCadence::periodChanged()
{
    if (polled_ && !countdownShown_ && timer_->isActive())
        pollFinished();
}

void PollCadence::onWake()
{
    // A wake that comes while a poll runs starts nothing.
    if (ready_ && !ready_())
        return;
    if (pollWhenDue_) {
        emit pollDue();
        return;
    }
    if (!countdownShown_) {
        // A part of a wait longer than a timer holds.
        waitForPoll(pollStartedAt_ + periodMs() - clock_.elapsedMs());
        return;
    }
    // A second of the countdown: the seconds left are the period less the
    // seconds since the last poll started, and the poll starts on the
    // second that shows 0.
    ++ticksSincePoll_;
    emit countdownChanged(qint64(periodSeconds_) - ticksSincePoll_);
    if (ticksSincePoll_ < std::max(periodSeconds_, 1)) {
        timer_->start(int(tickMs_));
        return;
    }
    emit pollDue();
}

qint64 PollCadence::periodMs() const
{
    return qint64(std::max(periodSeconds_, 1)) * tickMs_;
}

void PollCadence::waitForPoll(qint64 ms)
{
    // A timer holds at most some 24 days; a period as long as that (the
    // file allows any whole number of seconds) is waited for a day at a
    // time.
    constexpr qint64 LongestWaitMs = 24 * 3600 * 1000;
    pollWhenDue_ = ms <= LongestWaitMs;
    timer_->start(int(std::clamp<qint64>(ms, 0, LongestWaitMs)));
}

void PollCadence::pollFinished()
{
    // The period runs from the start of the poll, not from its end.
    const qint64 period = periodMs();
    const qint64 since = std::max<qint64>(0, clock_.elapsedMs() - pollStartedAt_);
    if (since >= period) {
        // The poll took the whole period: the next one starts at once.
        pollWhenDue_ = true;
        timer_->start(0);
        return;
    }
    if (!countdownShown_) {
        // Nobody shows the seconds: one wait for the rest of the period.
        waitForPoll(period - since);
        return;
    }
    // The countdown's seconds keep their places from the poll's start: the
    // next one is the first whole second after now.
    const qint64 nextTick = since / tickMs_ + 1;
    ticksSincePoll_ = nextTick - 1;
    timer_->start(int(nextTick * tickMs_ - since));
}
