#!/usr/bin/env bash
# The window's figures, all on the offscreen platform:
#  1. the poll's wall time with 0, 1, 5 and 20 silent devices among 20, and
#     the window's longest stall during a poll with one silent device while
#     the others answer after 0, 0.3, 0.7 and 1.5 ms (stall_bench),
#  2. start to first paint, from main() and from the process launch, of the
#     program's own start (window_start) beside a bare Qt window with a 14 x 10
#     table (bare_window), with their peak resident memory,
#  3. CPU use between polls and peak resident memory of the real program
#     (dravon5-checker, poll period 3600 s) over a quiet minute, beside the
#     bare window.
#
#   scripts/bench-window.sh [start runs] [idle seconds]     (default 20 and 60)
#   RECEIVE_TIMEOUT=ms for the silent device (default 3000), BUILD_DIR=...
set -euo pipefail

source "$(dirname "$0")/bench-common.sh"
runs="${1:-20}"
idle="${2:-60}"
timeout="${RECEIVE_TIMEOUT:-3000}"

bench_build stall_bench window_start bare_window dravon5-checker

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# The median of the numbers on standard input.
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for silent in 0 1 5 20; do
    echo "== one poll of 20 devices, $silent of them silent"
    "$build/bench/stall_bench" "$timeout" 0 "$silent" | grep -E '^poll|^longest'
done
for delay in 0 300 700 1500; do
    echo "== longest stall of the window, answers after $delay us, one silent device"
    "$build/bench/stall_bench" "$timeout" "$delay" 1 | grep -E '^poll|^gap|^longest'
done

# A working folder as the program expects it: three devices (nothing
# listens at their ports, and with a period of an hour none is asked).
mkdir -p "$work/real" "$work/bare"
printf '127.0.0.1;public;16101\r\n127.0.0.1;public;16102\r\n127.0.0.1;public;16103\r\n' >"$work/real/ip.ini"
printf 'Eszk\xc3\xb6z;1;2;3;4;5;6;7;8;9;10;11;12;\xc3\x81llapot\r\n' >"$work/real/caption.ini"
printf '3600\r\n' >"$work/real/config.ini"

# One start: prints main-to-shown, main-to-paint, launch-to-paint and
# launch-to-exit in ms and the peak resident memory in KiB.
start_once() {
    local program="$1" out launched exited
    launched=$EPOCHREALTIME
    out="$("$program" 2>/dev/null)"
    exited=$EPOCHREALTIME
    awk -v launched="${launched/./}" -v exited="${exited/./}" '
        /^main to shown/       { shown = $4 }
        /^main to first paint/ { paint = $5 }
        /^painted at/          { at = $3 }
        /^peak resident/       { rss = $3 }
        END { printf "%s %s %.2f %.2f %d\n", shown, paint, (at - launched) / 1000, (exited - launched) / 1000, rss }' <<<"$out"
}

echo "== start to window shown, $runs runs each, alternated (medians)"
: >"$work/real.txt"
: >"$work/bare.txt"
for _ in $(seq "$runs"); do
    (cd "$work/real" && start_once "$build/bench/window_start") >>"$work/real.txt"
    (cd "$work/bare" && start_once "$build/bench/bare_window") >>"$work/bare.txt"
done
column() { awk -v c="$2" '{ print $c }' "$1" | median; }
printf '%-34s %10s %10s %8s\n' "" "program" "bare Qt" "ratio"
for row in "1:main() to shown (ms)" "2:main() to first paint (ms)" "3:launch to first paint (ms)" \
            "4:launch to exit (ms)" "5:peak resident (KiB)"; do
    c="${row%%:*}"
    real="$(column "$work/real.txt" "$c")"
    bare="$(column "$work/bare.txt" "$c")"
    printf '%-34s %10s %10s %8.2f\n' "${row#*:}" "$real" "$bare" "$(awk -v a="$real" -v b="$bare" 'BEGIN { print a / b }')"
done
echo "goal: launch to first paint <= 50 ms"

# CPU time (utime + stime, in clock ticks) of a process.
cpu_ticks() {
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}
peak_kib() {
    awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"
}

echo "== between polls: ${idle} s of the real program (period 3600 s) beside the bare window"
(cd "$work/real" && exec "$build/dravon5-checker" 2>/dev/null) &
real_pid=$!
pids+=("$real_pid")
(cd "$work/bare" && exec "$build/bench/bare_window" --stay >/dev/null 2>&1) &
bare_pid=$!
pids+=("$bare_pid")
sleep 3
real_before=$(cpu_ticks "$real_pid")
bare_before=$(cpu_ticks "$bare_pid")
sleep "$idle"
real_after=$(cpu_ticks "$real_pid")
bare_after=$(cpu_ticks "$bare_pid")
hz=$(getconf CLK_TCK)
printf '%-34s %10s %10s\n' "" "program" "bare Qt"
printf '%-34s %10s %10s\n' "CPU time over ${idle} s (ms)" \
    "$(( (real_after - real_before) * 1000 / hz ))" "$(( (bare_after - bare_before) * 1000 / hz ))"
printf '%-34s %10.3f %10.3f\n' "CPU use (% of a core)" \
    "$(awk -v t=$((real_after - real_before)) -v hz="$hz" -v s="$idle" 'BEGIN { print 100 * t / hz / s }')" \
    "$(awk -v t=$((bare_after - bare_before)) -v hz="$hz" -v s="$idle" 'BEGIN { print 100 * t / hz / s }')"
real_peak=$(peak_kib "$real_pid")
bare_peak=$(peak_kib "$bare_pid")
printf '%-34s %10.1f %10.1f\n' "peak resident, VmHWM (MiB)" \
    "$(awk -v k="$real_peak" 'BEGIN { print k / 1024 }')" "$(awk -v k="$bare_peak" 'BEGIN { print k / 1024 }')"
echo "goals: CPU <= 0.1 % of a core, peak resident <= 40 MiB"
