#pragma once

#include "core/clock.h"

#include <QDateTime>
#include <QTimeZone>

// Wall time that moves only when the test moves it. Kept in UTC unless
// given a local time, so no time-zone rule moves it.
class TestClock final : public Clock {
public:
    TestClock() : now_(QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0))) {}
    explicit TestClock(QDateTime now) : now_(std::move(now)) {}

    QDateTime now() const override { return now_; }
    void set(const QDateTime& now) { now_ = now; }
    void advance(qint64 ms) { now_ = now_.addMSecs(ms); }

private:
    QDateTime now_;
};

// A clock that only goes forward, moved by the test.
class TestMonotonicClock final : public MonotonicClock {
public:
    qint64 elapsedMs() const override { return ms_; }
    void set(qint64 ms) { ms_ = ms; }
    void advance(qint64 ms) { ms_ += ms; }

private:
    qint64 ms_ = 0;
};
