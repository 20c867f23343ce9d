#pragma once

#include "metrics/metrics_address.h"
#include "metrics/metrics_server.h"
#include "metrics/poll_metrics.h"

#include <memory>

class Clock;
class PollEngine;

// The metrics of a running program: what its polls tell, and the page
// served from it.
class MetricsEndpoint {
public:
    MetricsEndpoint(const MonitorState& state, const Clock& clock);

    // Watches the engine's polls from their start, and their turns.
    void Watch(PollEngine& engine);
    bool Listen(const MetricsAddress& where) { return server_.Listen(where); }
    QString ErrorText() const { return server_.ErrorText(); }
    quint16 Port() const { return server_.Port(); }

private:
    const Clock& clock_;
    PollMetrics metrics_;
    MetricsServer server_;
};
