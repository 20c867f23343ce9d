/*
 * Makes the metrics endpoint, ties it to the poll engine and opens its address, or tells why that
 * failed.
 */
#include "app/metrics_start.h"

#include <cstdio>

std::unique_ptr<MetricsEndpoint> StartMetrics(const CommandLineOptions& options, const MonitorState& state,
                                              const Clock& clock, PollEngine& engine,
                                              bool& failed)
{
    // Cleared first, so that the caller can tell the two null results apart.
    failed = false;
    if (!options.metrics)
        return nullptr;
    auto metrics = std::make_unique<MetricsEndpoint>(state, clock);
    metrics->Watch(engine);
    if (!metrics->Listen(*options.metrics)) {
        // The error text is fetched while the endpoint still exists; returning null destroys it.
        const QString line = QStringLiteral("A --metrics kiszolgáló nem indítható: %1").arg(metrics->ErrorText());
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
        failed = true;
        return nullptr;
    }
    return metrics;
}
