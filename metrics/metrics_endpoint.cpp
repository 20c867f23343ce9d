#include "metrics/metrics_endpoint.h"

#include "metrics/exposition.h"
#include "polling/poll_cycle.h"

MetricsEndpoint::MetricsEndpoint(const MonitorState& state, const Clock& clock)
    : clock_(clock), metrics_(state), server_([this] { return MetricsPage(metrics_); })
{
}

void MetricsEndpoint::Watch(PollCycle& cycle, QTimer& pollTimer)
{
    cycle.AddTurnObserver([this](const DeviceTurn& turn) { metrics_.TurnEnded(turn); });
    cycle.AddPollFinishedObserver([this](const QDateTime& at) { metrics_.PollFinished(at); });
    watch_ = std::make_unique<PollTimerWatch>(pollTimer, metrics_, clock_);
}
