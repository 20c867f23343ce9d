#!/usr/bin/env bash
# The service program's resident memory and where it goes: 20 six-sensor
# thermometers (copies of demo/data/d6-new.snmprec under their own
# communities, served by snmpsimd through scripts/snmpsim.sh) polled every
# second for a while, then /proc/<pid>/smaps_rollup (the whole) and
# /proc/<pid>/smaps summed by kind of mapping: the program and its shared
# libraries (file-backed), the heap and anonymous mappings (malloc's arenas,
# thread stacks), the rest.
#
#   scripts/bench-service-memory.sh [seconds] [program]
#       seconds  how long it polls before it is measured (default 60)
#       program  the service program (default $BUILD_DIR/dravon5-checker-headless,
#                BUILD_DIR defaulting to build)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
program="${2:-${BUILD_DIR:-$root/build}/dravon5-checker-headless}"
[[ -x "$program" ]] || { echo "bench-service-memory.sh: no program at $program" >&2; exit 1; }
command -v snmpsimd >/dev/null || { echo "bench-service-memory.sh: snmpsimd is missing" >&2; exit 1; }

work="$(mktemp -d /tmp/dravon-memory.XXXXXX)"
chmod 755 "$work"
pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
    wait 2>/dev/null || true
    bash "$root/scripts/snmpsim.sh" stop "$work/sim" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" TERM INT HUP

mkdir -p "$work/data" "$work/folder"
for n in $(seq -w 1 20); do
    cp "$root/demo/data/d6-new.snmprec" "$work/data/dev$n.snmprec"
done
port=$(bash "$root/scripts/snmpsim.sh" start "$work/data" "$work/sim")
for n in $(seq -w 1 20); do
    printf '127.0.0.1;dev%s;%s\r\n' "$n" "$port"
done >"$work/folder/ip.ini"
cp "$root/demo/caption.ini" "$work/folder/caption.ini"
printf '1\r\n' >"$work/folder/config.ini"

"$program" --dir "$work/folder" >"$work/out" 2>"$work/err" &
pid=$!
sleep "$seconds"
kill -0 "$pid" 2>/dev/null || { echo "bench-service-memory.sh: the program ended:" >&2; cat "$work/err" >&2; exit 1; }
# The daily log is in Adatok/ when there is one, else in the folder itself.
records=$( (cat "$work/folder/"*txt "$work/folder/Adatok/"*txt 2>/dev/null || true) | grep -c ";" || true)
echo "== $program, 20 six-sensor devices, a poll a second, measured after ${seconds} s ($(((records > 0 ? records - 1 : 0) / 20)) polls logged)"
awk '/^(Rss|Pss|Private_Dirty|Shared_Clean|Anonymous):/ { printf "  smaps_rollup %-14s %8.1f MiB\n", $1, $2 / 1024 }' \
    "/proc/$pid/smaps_rollup"
awk '
    /^[0-9a-f]+-[0-9a-f]+ / {
        path = $6
        if (path == "") kind = "anonymous"
        else if (path == "[heap]") kind = "heap"
        else if (path ~ /^\[stack/) kind = "stack"
        else if (path ~ /^\//) kind = (path ~ /\.so/ ? "shared libraries" : "program and files")
        else kind = "other"
        next
    }
    /^Rss:/ { rss[kind] += $2 }
    END {
        for (k in rss) printf "  %-18s %8.1f MiB\n", k, rss[k] / 1024
    }' "/proc/$pid/smaps" | sort
