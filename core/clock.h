#pragma once

#include <QDateTime>
#include <QElapsedTimer>

// Wall time for dates, file names and the times of readings. Injected so
// midnight can be tested.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
};

// Time that only goes forward, for durations: a wall clock set back or
// forward while a poll runs must not make it take negative or hours.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    // Milliseconds since an arbitrary start that never changes.
    virtual qint64 elapsedMs() const = 0;
};

class SteadyClock final : public MonotonicClock {
public:
    SteadyClock() { timer_.start(); }
    qint64 elapsedMs() const override { return timer_.elapsed(); }

private:
    QElapsedTimer timer_;
};
