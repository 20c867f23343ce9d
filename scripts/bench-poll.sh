#!/usr/bin/env bash
# A whole poll of 20 six-sensor devices (300 queries) through the real window
# against a loopback agent, beside 300 bare socket round trips to the same
# agent in the same run; once pinned to CPU 0 and once unpinned.
#
#   scripts/bench-poll.sh [polls]       (default 60)   BUILD_DIR=... to use another build
set -euo pipefail

source "$(dirname "$0")/bench-common.sh"
rounds="${1:-60}"

bench_build poll_bench

bench_pinned_and_unpinned poll "$build/bench/poll_bench" "$rounds"
