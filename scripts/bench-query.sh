#!/usr/bin/env bash
# Median round trip of QueryText against a loopback responder beside the
# floor of bare socket calls, once pinned to CPU 0 and once unpinned.
#
#   scripts/bench-query.sh [rounds]       BUILD_DIR=... to use another build
set -euo pipefail

source "$(dirname "$0")/bench-common.sh"
rounds="${1:-3000}"

bench_build query_bench

bench_pinned_and_unpinned query "$build/bench/query_bench" "$rounds"
