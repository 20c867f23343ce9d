#!/usr/bin/env bash
# The metrics page for 20 six-sensor devices: build time and allocations per
# page, a whole scrape over HTTP on 127.0.0.1, and the longest gap between
# 10 ms timer events of the serving event loop during 100 scrapes in a row.
#
#   scripts/bench-metrics.sh [page builds] [scrapes]     (default 5000 and 100)
set -euo pipefail

source "$(dirname "$0")/bench-common.sh"
bench_build metrics_bench
"$build/bench/metrics_bench" "${1:-5000}" "${2:-100}"
