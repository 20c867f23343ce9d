#!/usr/bin/env bash
# A whole poll of 20 six-sensor devices (300 queries) through the real window
# against a loopback agent, beside 300 bare socket round trips to the same
# agent in the same run; once pinned to CPU 0 and once unpinned.
#
#   scripts/bench-poll.sh [polls]       (default 60)   BUILD_DIR=... to use another build
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
rounds="${1:-60}"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVON_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j2 --target poll_bench >/dev/null

export QT_QPA_PLATFORM=offscreen
echo "== poll pinned to CPU 0 (taskset -c 0)"
taskset -c 0 "$build/bench/poll_bench" "$rounds"
echo "== poll unpinned"
"$build/bench/poll_bench" "$rounds"
