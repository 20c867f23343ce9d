#pragma once

#include "metrics/metrics_address.h"
#include "metrics/metrics_server.h"
#include "metrics/poll_metrics.h"

#include <memory>

// The metrics of a running program: what its polls tell, and the page
// served from it.
class MetricsEndpoint {
public:
    MetricsEndpoint();

    // What the polls tell, as they tell it.
    PollMetrics& Metrics() { return metrics_; }
    bool Listen(const MetricsAddress& where) { return server_.Listen(where); }
    QString ErrorText() const { return server_.ErrorText(); }
    QString ErrorDetail() const { return server_.ErrorDetail(); }
    quint16 Port() const { return server_.Port(); }

private:
    PollMetrics metrics_;
    MetricsServer server_;
};
