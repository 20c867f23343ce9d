#!/usr/bin/env bash
# Every benchmark in turn: the single query, the whole poll, the window,
# the metrics page, the program beside its peers.
# Takes about nine minutes (a 9 s poll twice, a quiet minute, 12 runs of
# 33 polls side by side).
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
echo "######## notifications of 20 devices crossing at once (scripts/bench-notify.sh)"
bash "$here/bench-notify.sh"
echo "######## beside net-snmp and the floor (scripts/bench-side-by-side.sh)"
bash "$here/bench-side-by-side.sh"
