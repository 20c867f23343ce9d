#!/usr/bin/env bash
# The program beside its peers, in one run: the service program
# (dravon5-checker-headless), the window program under Xvfb, a net-snmp
# poller and the floor (a bare poll(2) loop over 20 kept, connected UDP
# sockets; both bench/peer_poller). Each polls 20 six-sensor thermometers of
# its own bench/soak_agent on 127.0.0.1 every second: 300 GETs a poll, every
# device at once, one request outstanding each. The runs are interleaved,
# every poller once per repetition.
#
# Per run: the CPU time of all the poller's threads (from
# /proc/<pid>/task/*/schedstat, in nanoseconds) over the measured polls,
# divided by their number; for the window the X server's CPU time too; the
# resident memory (VmRSS) at the end. The program's polls are counted by
# its log records, the peers' by their lines.
#
#   scripts/bench-side-by-side.sh [polls] [repetitions] [warm-up polls]
#                                 (defaults 30, 3 and 3)
#   BUILD_DIR=...   the build to use (default build-bench)
set -euo pipefail

source "$(dirname "$0")/bench-common.sh"
polls="${1:-30}"
reps="${2:-3}"
warmup="${3:-3}"
if ! [[ "$polls" =~ ^[0-9]+$ && "$reps" =~ ^[0-9]+$ && "$warmup" =~ ^[0-9]+$ ]] || ((polls < 1 || reps < 1)); then
    echo "usage: $0 [polls >= 1] [repetitions >= 1] [warm-up polls]" >&2
    exit 2
fi
command -v Xvfb >/dev/null || { echo "bench-side-by-side.sh: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }

bench_build soak_agent peer_poller dravon5-checker dravon5-checker-headless
# BENCH_KINDS="..." picks the pollers; "window-qt" is the window with Qt's
# own event dispatcher (QT_NO_GLIB=1) instead of GLib's, "headless-glib"
# the service program with GLib's (QT_NO_GLIB set empty) instead of Qt's. With
# BENCH_BASELINE=/path/to/an/older/dravon5-checker (a copy, say, of another
# build's), that program runs too, headless ("base-headless") and in the
# window ("base-window"), for a before and after in the same run.
read -r -a kinds <<<"${BENCH_KINDS:-headless window netsnmp floor}"
baseline="${BENCH_BASELINE:-}"
[[ -n "$baseline" ]] && kinds+=(base-headless base-window)
# net-snmp is there when Debian's libsnmp-dev was at build time.
if ! ldd "$build/bench/peer_poller" | grep -q libnetsnmp; then
    echo "peer_poller was built without net-snmp (apt-get install libsnmp-dev): no net-snmp poller" >&2
    kinds=("${kinds[@]/netsnmp/}")
fi

work="$(mktemp -d)"
xvfb_pid=""
poller_pid=""
agent_pid=""
cleanup() {
    [[ -n "$poller_pid" ]] && kill "$poller_pid" 2>/dev/null || true
    [[ -n "$agent_pid" ]] && kill "$agent_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" TERM INT HUP

# A display of its own for the window.
bench_start_xvfb "$work/xvfb.log"

# cpu_ns PID: the CPU time of every thread of the process, in nanoseconds.
cpu_ns() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%d\n", sum }'
}

# polls_done KIND FOLDER: the polls the poller has finished so far.
polls_done() {
    case "$1" in
    *headless* | *window*)
        # Records hold ";" as the header does; 20 records a poll.
        local records
        records=$( (cat "$2/Adatok/"*txt 2>/dev/null || true) | grep -c ';' || true)
        echo $(((records > 0 ? records - 1 : 0) / 20))
        ;;
    *) wc -l <"$2/poller.out" ;;
    esac
}

# wait_polls KIND FOLDER N: waits until N polls are done (at most N * 3 + 30 s).
wait_polls() {
    local deadline=$((EPOCHSECONDS + $3 * 3 + 30))
    while (($(polls_done "$1" "$2") < $3)); do
        if ((EPOCHSECONDS > deadline)) || ! kill -0 "$poller_pid" 2>/dev/null; then
            echo "bench-side-by-side.sh: $1 did not reach $3 polls; its standard error:" >&2
            cat "$2/poller.err" >&2 || true
            exit 1
        fi
        sleep 0.05
    done
}

results="$work/results"
: >"$results"
echo "== side by side: 20 six-sensor devices each, a poll a second, $polls measured polls after $warmup, $reps repetitions"
printf "%-4s %-13s %14s %14s %10s\n" rep poller "CPU ms/poll" "X ms/poll" "RSS MiB"
for rep in $(seq "$reps"); do
    for kind in "${kinds[@]}"; do
        [[ -n "$kind" ]] || continue
        folder="$work/$kind-$rep"
        mkdir -p "$folder"
        # The agent ends when its standard input closes: a pipe held here.
        mkfifo "$folder/agent.in"
        "$build/bench/soak_agent" "$folder" 1 <"$folder/agent.in" >"$folder/agent.out" 2>&1 &
        agent_pid=$!
        exec {agent_fd}>"$folder/agent.in"
        for _ in $(seq 200); do
            [[ -s "$folder/agent.out" ]] && break
            sleep 0.05
        done
        port=$(head -n 1 "$folder/agent.out")
        case "$kind" in
        headless)
            "$build/dravon5-checker-headless" --dir "$folder" >"$folder/poller.out" 2>"$folder/poller.err" &
            ;;
        headless-glib)
            QT_NO_GLIB= "$build/dravon5-checker-headless" --dir "$folder" >"$folder/poller.out" \
                2>"$folder/poller.err" &
            ;;
        base-headless)
            "$baseline" --headless --dir "$folder" >"$folder/poller.out" 2>"$folder/poller.err" &
            ;;
        base-window)
            env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=":$display_number" \
                "$baseline" --dir "$folder" >"$folder/poller.out" 2>"$folder/poller.err" &
            ;;
        window | window-qt)
            no_glib=()
            [[ "$kind" == window-qt ]] && no_glib=(QT_NO_GLIB=1)
            env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=":$display_number" "${no_glib[@]}" \
                "$build/dravon5-checker" --dir "$folder" >"$folder/poller.out" 2>"$folder/poller.err" &
            ;;
        *)
            mkfifo "$folder/poller.in"
            "$build/bench/peer_poller" "$kind" "$port" 1000 <"$folder/poller.in" >"$folder/poller.out" \
                2>"$folder/poller.err" &
            exec {poller_fd}>"$folder/poller.in"
            ;;
        esac
        poller_pid=$!
        wait_polls "$kind" "$folder" "$warmup"
        start=$(polls_done "$kind" "$folder")
        cpu0=$(cpu_ns "$poller_pid")
        x0=$(cpu_ns "$xvfb_pid")
        wait_polls "$kind" "$folder" $((start + polls))
        cpu1=$(cpu_ns "$poller_pid")
        x1=$(cpu_ns "$xvfb_pid")
        done_polls=$(($(polls_done "$kind" "$folder") - start))
        rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$poller_pid/status")
        kill "$poller_pid" 2>/dev/null || true
        wait "$poller_pid" 2>/dev/null || true
        poller_pid=""
        [[ "$kind" == netsnmp || "$kind" == floor ]] && exec {poller_fd}>&-
        exec {agent_fd}>&-
        wait "$agent_pid" 2>/dev/null || true
        agent_pid=""
        x_ms="-"
        [[ "$kind" == *window* ]] && x_ms=$(awk -v a="$x0" -v b="$x1" -v n="$done_polls" 'BEGIN { printf "%.3f", (b - a) / 1e6 / n }')
        awk -v rep="$rep" -v kind="$kind" -v a="$cpu0" -v b="$cpu1" -v n="$done_polls" -v x="$x_ms" -v rss="$rss" \
            'BEGIN { printf "%-4s %-13s %14.3f %14s %10.1f\n", rep, kind, (b - a) / 1e6 / n, x, rss / 1024 }' |
            tee -a "$results"
    done
done

echo "== medians of the $reps repetitions"
awk '
    function median(list, n,    i, j, t, a) {
        n = split(list, a, " ")
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { cpu[$2] = cpu[$2] " " $3; rss[$2] = rss[$2] " " $5; if ($4 != "-") x[$2] = x[$2] " " $4 }
    END {
        for (k in cpu) { c[k] = median(cpu[k]); r[k] = median(rss[k]) }
        for (k in cpu) printf "%-13s CPU %.3f ms/poll, RSS %.1f MiB%s\n", k, c[k], r[k], (k in x) ? sprintf(", X server %.3f ms/poll", median(x[k])) : ""
        if (("netsnmp" in c) && ("headless" in c)) {
            printf "headless CPU / net-snmp  %.2f (goal <= 0.9)\n", c["headless"] / c["netsnmp"]
            printf "headless RSS / net-snmp  %.2f (goal <= 1.5; <= 10 MiB)\n", r["headless"] / r["netsnmp"]
        }
        if (("netsnmp" in c) && ("window" in c))
            printf "window CPU / net-snmp    %.2f (goal <= 1.2)\n", c["window"] / c["netsnmp"]
        if (("window" in c) && ("window-qt" in c))
            printf "window CPU, Qt dispatcher / GLib   %.2f\n", c["window-qt"] / c["window"]
        if (("headless" in c) && ("headless-glib" in c))
            printf "headless CPU, Qt dispatcher / GLib %.2f\n", c["headless"] / c["headless-glib"]
        if (("floor" in c) && ("headless" in c))
            printf "headless CPU / floor     %.2f (goal <= 2.2)\n", c["headless"] / c["floor"]
        if (("floor" in c) && ("window" in c))
            printf "window CPU / floor       %.2f\n", c["window"] / c["floor"]
        if ("base-headless" in c)
            printf "headless CPU / before    %.2f; RSS %.2f\n", c["headless"] / c["base-headless"], r["headless"] / r["base-headless"]
        if ("base-window" in c)
            printf "window CPU / before      %.2f; RSS %.2f\n", c["window"] / c["base-window"], r["window"] / r["base-window"]
    }' "$results"
