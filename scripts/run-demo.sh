#!/usr/bin/env bash
# Builds the program and runs it against the simulated thermometers of
# demo/data in a scratch working folder; the simulator stops with the program.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build"
cmake --build "$build" -j2 --target dravon5-checker

work=$(mktemp -d "${TMPDIR:-/tmp}/dravon5-demo-XXXXXX")
state="$work/.snmpsim"

cleanup() {
    bash "$root/scripts/snmpsim.sh" stop "$state" || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

port=$(bash "$root/scripts/snmpsim.sh" start "$root/demo/data" "$state")
echo "Simulated thermometers on 127.0.0.1:$port (community = data file name)"

sed "s/@PORT@/$port/g" "$root/demo/ip.ini.in" >"$work/ip.ini"
cp "$root/demo/caption.ini" "$root/demo/config.ini" "$work/"
mkdir -p "$work/Adatok"

echo "Working folder: $work (daily logs in $work/Adatok)"

cd "$work"
status=0
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    "$build/dravon5-checker" || status=$?
else
    echo "No display: running under xvfb-run, the window is not visible." >&2
    xvfb-run -a "$build/dravon5-checker" || status=$?
fi
exit "$status"
