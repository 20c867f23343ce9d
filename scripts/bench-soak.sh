#!/usr/bin/env bash
# The soak benchmark: the real program with its window under Xvfb, 20
# six-sensor thermometers answering on 127.0.0.1 (bench/soak_agent), a poll
# every second, for a long run. Its resident memory is sampled throughout; a
# least-squares line is fitted to the samples after the warm-up and its slope
# reported in KiB per hour (the live heap's own growth shows as the slope of
# RssAnon, the anonymous part of resident memory).
#
#   scripts/bench-soak.sh [minutes] [warm-up minutes] [sample seconds]
#                         (default 45, 15 and 10; "240" for four hours)
#
# The warm-up covers the first quarter hour, in which the heap reaches the
# high-water mark of a poll's passing allocations; resident memory counts
# whole pages, so it rises in 4 KiB steps until then.
#   BUILD_DIR=...            the build to use (default build-bench)
#   SOAK_SAMPLES=file        where the samples go (default $BUILD_DIR/soak-samples.txt)
#   SOAK_HEAPTRACK=file      run the program under heaptrack, its data into file.*
set -euo pipefail

source "$(dirname "$0")/bench-common.sh"
minutes="${1:-45}"
warmup="${2:-15}"
every="${3:-10}"
if ! [[ "$minutes" =~ ^[0-9]+$ && "$warmup" =~ ^[0-9]+$ && "$every" =~ ^[0-9]+$ ]] \
    || ((minutes <= warmup || every < 1)); then
    echo "usage: $0 [minutes] [warm-up minutes < minutes] [sample seconds >= 1]" >&2
    exit 2
fi
command -v Xvfb >/dev/null || { echo "bench-soak.sh: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }

bench_build soak_agent dravon5-checker
samples="${SOAK_SAMPLES:-$build/soak-samples.txt}"

work="$(mktemp -d)"
xvfb_pid=""
program_pid=""
measured_pid=""
cleanup() {
    # The program itself first (under heaptrack it is the wrapper's child),
    # so that it ends as a SIGTERM ends it and heaptrack writes its data.
    [[ -n "$measured_pid" ]] && kill "$measured_pid" 2>/dev/null || true
    [[ -n "$program_pid" ]] && wait "$program_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    # Closing its standard input ends the agent.
    [[ -n "${AGENT_PID:-}" ]] && exec {AGENT[1]}>&- 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" TERM INT HUP

# A display of its own.
bench_start_xvfb "$work/xvfb.log"
export DISPLAY=":$display_number"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

mkdir -p "$work/folder"
coproc AGENT { exec "$build/bench/soak_agent" "$work/folder" 1; }
read -r -t 20 -u "${AGENT[0]}" port || { echo "bench-soak.sh: the agent did not start" >&2; exit 1; }

wrap=()
if [[ -n "${SOAK_HEAPTRACK:-}" ]]; then
    wrap=(heaptrack -o "$SOAK_HEAPTRACK")
fi
"${wrap[@]}" "$build/dravon5-checker" --dir "$work/folder" >"$work/program.out" 2>"$work/program.err" &
program_pid=$!
if [[ -n "${SOAK_HEAPTRACK:-}" ]]; then
    # heaptrack runs the program as its child.
    for _ in $(seq 50); do
        child=$(pgrep -P "$program_pid" -x dravon5-checker || true)
        [[ -n "$child" ]] && break
        sleep 0.1
    done
    measured_pid="$child"
else
    measured_pid="$program_pid"
fi

echo "== soak: 20 answering devices on 127.0.0.1:$port, period 1 s, display $DISPLAY, $minutes min (warm-up $warmup min), a sample every $every s"
echo "# seconds VmRSS_KiB RssAnon_KiB log_lines" >"$samples"
start=$EPOCHSECONDS
end=$((start + minutes * 60))
while ((EPOCHSECONDS < end)); do
    sleep "$every"
    if ! kill -0 "$measured_pid" 2>/dev/null; then
        echo "bench-soak.sh: the program ended early; its standard error:" >&2
        cat "$work/program.err" >&2
        exit 1
    fi
    lines=$( (cat "$work/folder/Adatok/"*txt 2>/dev/null || true) | wc -l)
    awk -v t=$((EPOCHSECONDS - start)) -v lines="$lines" '
        /^VmRSS:/ { rss = $2 } /^RssAnon:/ { anon = $2 }
        END { print t, rss, anon, lines }' "/proc/$measured_pid/status" >>"$samples"
done

records=$( (cat "$work/folder/Adatok/"*txt 2>/dev/null || true) | grep -c ';' || true)
errors=$(wc -l <"$work/program.err")
echo "log records written: $records (about $((minutes * 60 * 20)) expected), lines on standard error: $errors"
awk -v warm=$((warmup * 60)) '
    /^#/ { next }
    { if (first == "") { first = $2; firstAnon = $3 } last = $2; lastAnon = $3 }
    $1 >= warm {
        n++; sx += $1; sy += $2; sa += $3; sxx += $1 * $1; sxy += $1 * $2; sxa += $1 * $3
        if (n == 1) { warmRss = $2; warmAnon = $3 }
    }
    END {
        if (n < 3) { print "too few samples after the warm-up"; exit 1 }
        d = n * sxx - sx * sx
        slope = (n * sxy - sx * sy) / d * 3600
        slopeAnon = (n * sxa - sx * sa) / d * 3600
        printf "VmRSS   KiB: start %d, after warm-up %d, end %d\n", first, warmRss, last
        printf "RssAnon KiB: start %d, after warm-up %d, end %d\n", firstAnon, warmAnon, lastAnon
        printf "slope after warm-up (%d samples): VmRSS %.2f KiB/hour, RssAnon %.2f KiB/hour\n", n, slope, slopeAnon
        print "goal: under 1 KiB/hour"
    }' "$samples"
echo "samples: $samples"
