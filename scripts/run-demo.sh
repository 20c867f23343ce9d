#!/usr/bin/env bash
# Builds the program and runs it against the simulated thermometers of
# demo/data in a scratch working folder; the simulator stops with the program.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

bash "$root/scripts/install-deps.sh"
source "$root/scripts/configure-build.sh"
configure_build "$build"
cmake --build "$build" -j2 --target dravon5-checker

work=$(mktemp -d "${TMPDIR:-/tmp}/dravon5-demo-XXXXXX")
# Kept apart from the working folder, which stays private to the user, while
# the simulator may run under another user.
state=$(mktemp -d "${TMPDIR:-/tmp}/dravon5-snmpsim-XXXXXX")

app=""
cleanup() {
    if [[ -n "$app" ]] && kill -0 "$app" 2>/dev/null; then
        # The program runs in a group of its own (with Xvfb, when used); end all of it.
        kill -TERM -- "-$app" 2>/dev/null || true
        wait "$app" 2>/dev/null || true
    fi
    bash "$root/scripts/snmpsim.sh" stop "$state" || true
    rm -rf "$state"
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

# The program reads its files from the working folder.
cd "$work"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    command=("$build/dravon5-checker")
else
    echo "No display: running under xvfb-run, the window is not visible." >&2
    command=(xvfb-run -a "$build/dravon5-checker")
fi
# Started in the background so that Ctrl-C or a TERM reaches the traps at once
# instead of after the program has ended.
setsid "${command[@]}" &
app=$!
status=0
wait "$app" || status=$?
app=""
exit "$status"
