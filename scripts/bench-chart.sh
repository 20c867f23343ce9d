#!/usr/bin/env bash
# The chart window with a month of history taking in polls of 20 six-sensor
# devices, against the poll itself, in one run.
#
#   scripts/bench-chart.sh [rounds]     (default 20)   BUILD_DIR=... to use another build
set -euo pipefail

source "$(dirname "$0")/bench-common.sh"
rounds="${1:-20}"

bench_build chart_bench

echo "== chart"
"$build/bench/chart_bench" "$rounds"
