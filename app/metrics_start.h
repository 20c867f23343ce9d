#pragma once

#include "app/command_line.h"
#include "metrics/metrics_endpoint.h"

#include <memory>

// Serves the metrics page when the command line asks for it, for the window
// and the headless monitor alike. Null when not asked for. When the address
// cannot be served, its line goes to standard error, failed is set and null
// is returned: the program then ends before its first poll.
std::unique_ptr<MetricsEndpoint> StartMetrics(const CommandLineOptions& options, const MonitorState& state,
                                              const Clock& clock, PollEngine& engine,
                                              bool& failed);
