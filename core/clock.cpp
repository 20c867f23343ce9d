#include "core/clock.h"

QDateTime SystemClock::Now() const
{
    return QDateTime::currentDateTime();
}
