#pragma once

#include <QDateTime>

// Wall time for dates and file names. Injected so midnight can be tested.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime Now() const override;
};
