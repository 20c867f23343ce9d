#!/usr/bin/env bash
# Median round trip of QueryText against a loopback responder beside the
# floor of bare socket calls, once pinned to CPU 0 and once unpinned.
#
#   scripts/bench-query.sh [rounds]       BUILD_DIR=... to use another build
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
rounds="${1:-3000}"

if [ ! -x "$build/bench/query_bench" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVON_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j2 --target query_bench >/dev/null

export QT_QPA_PLATFORM=offscreen
echo "== pinned to CPU 0 (taskset -c 0)"
taskset -c 0 "$build/bench/query_bench" "$rounds"
echo "== unpinned"
"$build/bench/query_bench" "$rounds"
