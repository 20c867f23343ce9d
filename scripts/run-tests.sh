#!/usr/bin/env bash
# Builds everything into build/ and runs all tests, the Debian package made
# (build/package/) and checked among them; the exit code is ctest's.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

bash "$root/scripts/install-deps.sh"
source "$root/scripts/configure-build.sh"

# DRAVON_WERROR=ON (CI sets it) makes every compiler warning an error.
configure_build "$build" -DDRAVON_BUILD_BENCHMARKS=OFF -DDRAVON_WERROR="${DRAVON_WERROR:-OFF}"
cmake --build "$build" -j"$(nproc)"

cd "$build"
export QT_QPA_PLATFORM=offscreen
set +e
# Most cases wait on sockets, programs and browsers rather than use a CPU:
# twice as many at once as there are CPUs keeps both busy.
ctest --output-on-failure -j"$(( $(nproc) * 2 ))"
status=$?
set -e
exit "$status"
