/*
 * Answers with the system's current local date and time.
 */
#include "core/clock.h"

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}
