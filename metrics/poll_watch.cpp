#include "metrics/poll_watch.h"

#include "core/clock.h"
#include "metrics/poll_metrics.h"

#include <QEvent>
#include <QTimer>

PollTimerWatch::PollTimerWatch(QTimer& timer, PollMetrics& metrics, const Clock& clock)
    : timer_(timer), metrics_(metrics), clock_(clock)
{
    timer_.installEventFilter(this);
}

bool PollTimerWatch::eventFilter(QObject* watched, QEvent* event)
{
    // The timer event reaches the filter before the timer emits the signal
    // the poll runs in.
    if (watched == &timer_ && event->type() == QEvent::Timer)
        metrics_.TimerTicked(clock_.Now());
    return false;
}
