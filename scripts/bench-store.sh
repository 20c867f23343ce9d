#!/usr/bin/env bash
# The measurement database's figures: one poll of 20 six-sensor devices
# written, the chart's range queries for a day, 30 days and a year, the size
# per device-year at 10 s and 60 s periods, and the chart window drawing
# those ranges from the same database.
#
#   scripts/bench-store.sh [folder]       BUILD_DIR=... to use another build
set -euo pipefail

source "$(dirname "$0")/bench-common.sh"

bench_build store_bench chart_range_bench

folder="${1:-}"
if [ -z "$folder" ]; then
    folder="$(mktemp -d)"
    trap 'rm -rf "$folder"' EXIT
fi
"$build/bench/store_bench" "$folder"
"$build/bench/chart_range_bench" "$folder"
