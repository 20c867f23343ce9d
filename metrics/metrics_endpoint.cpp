/*
 * Ties the page server to the metrics, read on each request.
 */
#include "metrics/metrics_endpoint.h"

#include "metrics/exposition.h"

MetricsEndpoint::MetricsEndpoint() : server_([this] { return MetricsPage(metrics_); })
{
}
