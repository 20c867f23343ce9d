#!/usr/bin/env bash
# Every benchmark in turn: the single query, the whole poll, the window,
# the metrics page.
# Takes about two and a half minutes (a 9 s poll twice, a quiet minute).
#
#   scripts/bench-all.sh       BUILD_DIR=... to use another build
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
echo "######## one query (scripts/bench-query.sh)"
bash "$here/bench-query.sh"
echo
echo "######## one poll (scripts/bench-poll.sh)"
bash "$here/bench-poll.sh"
echo
echo "######## the chart (scripts/bench-chart.sh)"
bash "$here/bench-chart.sh"
echo
echo "######## the window (scripts/bench-window.sh)"
bash "$here/bench-window.sh"
echo
echo "######## the metrics page (scripts/bench-metrics.sh)"
bash "$here/bench-metrics.sh"
echo
echo "######## the status page (scripts/bench-web.sh)"
bash "$here/bench-web.sh"
