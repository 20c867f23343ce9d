#!/usr/bin/env bash
# Notifications when 20 six-sensor devices cross a critical bound in the same
# poll: all delivered to a webhook receiver on 127.0.0.1, the last one's
# delay, and whether the polls' cadence (a second) and a 10 ms timer in the
# monitor's event loop moved meanwhile.
#
#   scripts/bench-notify.sh [polls after the crossing]     (default 5)
set -euo pipefail

source "$(dirname "$0")/bench-common.sh"
bench_build notify_bench
"$build/bench/notify_bench" "${1:-5}"
