/*
 * Reads the system's local time at each call, so it follows any change of the clock or the time
 * zone.
 */
#include "app/clock.h"

QDateTime SystemClock::Now() const
{
    return QDateTime::currentDateTime();
}
