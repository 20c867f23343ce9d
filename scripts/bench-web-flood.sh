#!/usr/bin/env bash
# The web endpoint under floods from loopback, against the real program
# (TLS with an RSA key, passwords, a database of three days): 32 clients
# speaking plain HTTP to the TLS port, 100 clients looping handshakes, 100
# looping wrong passwords over TLS and over plain HTTP, 8 clients sending
# history requests and leaving at once. For each: the polls in the flood
# (period 1 s), the legitimate client's answers and their times, and the
# program's resident memory before, at its peak and after.
#
# The floods are the test cases of tests/web/web_flood_test.cpp, run with
# DRAVON_FLOOD_FIGURES set so that they print what they saw; it runs on the
# test build (BUILD_DIR=..., default build/).
#
#   scripts/bench-web-flood.sh
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake --build "$build" -j2 --target web_flood_tests dravon5-checker dravon5-checker-headless >/dev/null
DRAVON_FLOOD_FIGURES=1 QT_QPA_PLATFORM=offscreen \
    "$build/tests/web/web_flood_tests" --gtest_filter='WebFlood.*' 2>/dev/null | grep -E '^FLOOD|^\[  (PASSED|FAILED)'
