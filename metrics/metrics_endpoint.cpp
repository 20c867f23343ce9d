#include "metrics/metrics_endpoint.h"

#include "metrics/exposition.h"
#include "core/clock.h"
#include "polling/poll_engine.h"

MetricsEndpoint::MetricsEndpoint(const MonitorState& state, const Clock& clock)
    : clock_(clock), metrics_(state), server_([this] { return MetricsPage(metrics_); })
{
}

void MetricsEndpoint::Watch(PollEngine& engine)
{
    QObject::connect(&engine, &PollEngine::PollStarted, [this] { metrics_.PollStarted(clock_.Now()); });
    QObject::connect(&engine, &PollEngine::RecordReady, [this](const DeviceTurn& turn) { metrics_.TurnEnded(turn); });
    QObject::connect(&engine, &PollEngine::PollFinished, [this](const QDateTime& at) { metrics_.PollFinished(at); });
}
