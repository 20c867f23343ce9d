# Sourced by the bench scripts: the Release build they share (BUILD_DIR=...
# to use another) and a run once pinned to one CPU and once unpinned.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

# bench_build TARGET...: configures the build (again, so that a target added
# since the last run is known), then builds the targets.
bench_build() {
    bash "$root/scripts/install-deps.sh" --bench
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRAVON_BUILD_TESTS=OFF -DDRAVON_BUILD_BENCHMARKS=ON >/dev/null
    else
        cmake -S "$root" -B "$build" -DDRAVON_BUILD_BENCHMARKS=ON >/dev/null
    fi
    cmake --build "$build" -j2 --target "$@" >/dev/null
}

# bench_pinned_and_unpinned LABEL PROGRAM ARGS...: both ends of a loopback
# exchange on CPU 0, then free to use both CPUs.
bench_pinned_and_unpinned() {
    local label="$1"
    shift
    echo "== $label pinned to CPU 0 (taskset -c 0)"
    taskset -c 0 "$@"
    echo "== $label unpinned"
    "$@"
}

# bench_start_xvfb LOG: a display of the benchmark's own; Xvfb picks a free
# number and writes it to a pipe. Sets xvfb_pid (for the caller's clean-up)
# and display_number; ends the script when Xvfb does not start.
bench_start_xvfb() {
    local log="$1"
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 1600x900x24 -nolisten tcp >"$log" 2>&1 &
    xvfb_pid=$!
    read -r -t 20 -u "$display_fd" display_number || { echo "$(basename "$0"): Xvfb did not start" >&2; cat "$log" >&2; exit 1; }
    exec {display_fd}<&-
}
