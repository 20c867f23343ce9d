#pragma once

#include "metrics/metrics_address.h"
#include "metrics/metrics_server.h"
#include "metrics/poll_metrics.h"
#include "metrics/poll_watch.h"

#include <memory>

class Clock;
class PollCycle;
class QTimer;

// The metrics of a running program: what its polls tell, and the page
// served from it.
class MetricsEndpoint {
public:
    MetricsEndpoint(const MonitorState& state, const Clock& clock);

    // Watches the poll cycle's turns and polls, and the timer whose ticks
    // start the polls.
    void Watch(PollCycle& cycle, QTimer& pollTimer);
    bool Listen(const MetricsAddress& where) { return server_.Listen(where); }
    QString ErrorText() const { return server_.ErrorText(); }
    quint16 Port() const { return server_.Port(); }

private:
    const Clock& clock_;
    PollMetrics metrics_;
    MetricsServer server_;
    std::unique_ptr<PollTimerWatch> watch_;
};
