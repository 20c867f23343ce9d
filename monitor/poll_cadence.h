#pragma once

#include "core/clock.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

// What the cadence waits with: one single-shot wait at a time. The program
// waits on a precise QTimer; a test hands in a timer it fires itself, so
// the polls' timing is checked in no time at all.
class CadenceTimer {
public:
    virtual ~CadenceTimer() = default;
    // Wakes once after ms (0: as soon as the event loop runs); a start
    // replaces the wait under way.
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // The wait last started.
    virtual int interval() const = 0;
    void setWake(std::function<void()> wake) { wake_ = std::move(wake); }

protected:
    void wake()
    {
        if (wake_)
            wake_();
    }

private:
    std::function<void()> wake_;
};

class PreciseCadenceTimer final : public CadenceTimer {
public:
    PreciseCadenceTimer();
    void start(int ms) override { timer_.start(ms); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    int interval() const override { return timer_.interval(); }

private:
    QTimer timer_;
};

// When the polls start. The first starts at once (from the event loop);
// then they start a period apart, counted from the start of one to the start
// of the next, and never overlap: a poll that took the whole period or
// longer is followed by the next at once.
//
// Where the countdown is shown (a window, the status page) the cadence
// wakes on each whole second counted from the poll's start and tells the
// seconds left; the poll starts on the second that shows 0. Where nobody
// shows it (a service) it waits once for the rest of the period (a period
// longer than a timer holds, some 24 days, a day at a time).
class PollCadence final : public QObject {
    Q_OBJECT

public:
    // timer: what it waits with; a precise QTimer when none is given.
    explicit PollCadence(const MonotonicClock& clock, std::unique_ptr<CadenceTimer> timer = nullptr,
                         QObject* parent = nullptr);
    ~PollCadence() override;

    // The period in seconds (config.ini); a period under one second counts
    // as one.
    void setPeriod(int seconds) { periodSeconds_ = seconds; }
    // How long a second of the period is: a second, unless a test hurries it.
    void setTickInterval(int ms) { tickMs_ = ms; }
    void setCountdownShown(bool shown) { countdownShown_ = shown; }
    bool countdownShown() const { return countdownShown_; }
    // Asked at every wake: whether a poll may start (none is under way, the
    // monitor runs). A wake while it may not does nothing.
    void setReady(std::function<bool()> ready) { ready_ = std::move(ready); }

    // The first poll at once, from the event loop.
    void start();
    void stop();
    // A poll starts now: the period counts from here.
    void pollStarted();
    // The poll has ended: the next one is planned from its start.
    void pollFinished();
    // The period changed (a reload): a wait for the whole period takes the
    // new one at once, the countdown at its next second.
    void periodChanged();

    // How long the timer waits, or last waited, before it wakes.
    int waitMs() const { return timer_->interval(); }
    // The countdown's seconds left as last told (the period before the
    // first poll).
    qint64 secondsLeft() const { return qint64(periodSeconds_) - ticksSincePoll_; }

signals:
    // The countdown went on: seconds left, 0 when the poll is due. Told
    // every second between polls, only when the countdown is shown.
    void countdownChanged(qint64 secondsLeft);
    // A poll is to start now.
    void pollDue();

private:
    void onWake();
    qint64 periodMs() const;
    // Without a countdown: the poll after `ms`, in one wait where a timer
    // holds it.
    void waitForPoll(qint64 ms);

    const MonotonicClock& clock_;
    std::unique_ptr<CadenceTimer> timer_;
    std::function<bool()> ready_;
    int periodSeconds_ = 1;
    qint64 tickMs_ = 1000;
    bool countdownShown_ = true;
    bool pollWhenDue_ = false;      // the next wake starts a poll
    bool polled_ = false;           // a poll has started
    qint64 ticksSincePoll_ = 0;     // the countdown's seconds since the last poll started
    qint64 pollStartedAt_ = 0;      // monotonic ms
};
