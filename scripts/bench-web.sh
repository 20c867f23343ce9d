#!/usr/bin/env bash
# The status page for 20 six-sensor devices: first byte, full load, a 30-day
# history request, and the longest gap of a 10 ms timer in the serving event
# loop while 20 clients keep the page open as a browser does.
#
#   scripts/bench-web.sh [rounds] [seconds with 20 clients]     (default 50 and 20)
set -euo pipefail

source "$(dirname "$0")/bench-common.sh"
bench_build web_bench
"$build/bench/web_bench" "${1:-50}" "${2:-20}"
