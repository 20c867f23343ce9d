#!/usr/bin/env bash
# Simulated Dravon5 thermometers on 127.0.0.1.
#
#   snmpsim.sh start <data-dir> <state-dir>   start snmpsimd, print its UDP port
#   snmpsim.sh stop <state-dir>               stop the snmpsimd started there
#
# Every <name>.snmprec file in <data-dir> is one device, selected by the SNMP
# community <name>. A community without a file gets no answer at all, which is
# how a silent device is simulated. The state folder receives the port, the pid,
# the simulator's log and its index cache.
set -euo pipefail

usage() {
    echo "usage: $0 start <data-dir> <state-dir> | stop <state-dir>" >&2
    exit 2
}

# A port outside the kernel's ephemeral range, so no client socket holds it,
# that nothing else has bound on 127.0.0.1 right now.
pick_port() {
    python3 - <<'EOF'
import random, socket, sys
for _ in range(200):
    port = random.randrange(20000, 32000)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    finally:
        s.close()
    print(port)
    sys.exit(0)
sys.exit("no free UDP port found")
EOF
}

start() {
    local data_dir state_dir
    data_dir=$(realpath "$1")
    mkdir -p "$2"
    state_dir=$(realpath "$2")

    if [[ -f "$state_dir/pid" ]] && kill -0 "$(cat "$state_dir/pid")" 2>/dev/null; then
        echo "snmpsim.sh: a simulator already runs from $state_dir (pid $(cat "$state_dir/pid"))" >&2
        exit 1
    fi

    # The first data file's community is asked for its name to see whether the agent is up.
    local probe
    probe=$(find "$data_dir" -maxdepth 1 -name '*.snmprec' -printf '%f\n' | sort | head -n 1)
    if [[ -z "$probe" ]]; then
        echo "snmpsim.sh: no .snmprec file in $data_dir" >&2
        exit 1
    fi
    probe=${probe%.snmprec}

    local run_dir="$state_dir/run"
    mkdir -p "$run_dir/cache"
    local -a user_args=()
    if [[ $(id -u) -eq 0 ]]; then
        # snmpsimd refuses to keep root rights; its cache and log must be
        # writable, and its data readable, by the user it drops to.
        user_args=(--process-user=nobody --process-group=nogroup)
        chmod 755 "$state_dir"
        if ! runuser -u nobody -- test -r "$data_dir/$probe.snmprec"; then
            rm -rf "$run_dir/data"
            cp -r "$data_dir" "$run_dir/data"
            data_dir="$run_dir/data"
        fi
        chown -R nobody:nogroup "$run_dir"
        if ! runuser -u nobody -- test -w "$run_dir/cache"; then
            echo "snmpsim.sh: user nobody cannot reach $run_dir; use a state folder outside private folders" >&2
            exit 1
        fi
    fi

    local port attempt
    for attempt in 1 2 3; do
        port=$(pick_port)
        # HOME points into the state folder so no ~/.snmpsim of the caller is mixed in.
        HOME="$run_dir" setsid snmpsimd \
            --data-dir="$data_dir" \
            --cache-dir="$run_dir/cache" \
            --agent-udpv4-endpoint="127.0.0.1:$port" \
            --logging-method="file:$run_dir/snmpsimd.log" \
            "${user_args[@]}" \
            </dev/null >"$state_dir/snmpsimd.out" 2>&1 &
        local pid=$!
        echo "$pid" >"$state_dir/pid"
        echo "$port" >"$state_dir/port"

        local i
        for i in $(seq 1 100); do
            if ! kill -0 "$pid" 2>/dev/null; then
                break
            fi
            if snmpget -v1 -c "$probe" -t 0.2 -r 0 "127.0.0.1:$port" 1.3.6.1.2.1.1.5.0 >/dev/null 2>&1; then
                echo "$port"
                return 0
            fi
            sleep 0.1
        done
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        echo "snmpsim.sh: snmpsimd did not answer on 127.0.0.1:$port (attempt $attempt)" >&2
    done
    rm -f "$state_dir/pid" "$state_dir/port"
    echo "snmpsim.sh: giving up; see $state_dir/snmpsimd.out and $run_dir/snmpsimd.log" >&2
    exit 1
}

stop() {
    local state_dir=$1
    local pid_file="$state_dir/pid"
    [[ -f "$pid_file" ]] || return 0
    local pid
    pid=$(cat "$pid_file")
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        local i
        for i in $(seq 1 30); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    rm -f "$pid_file" "$state_dir/port"
}

case "${1:-}" in
    start) [[ $# -eq 3 ]] || usage; start "$2" "$3" ;;
    stop)  [[ $# -eq 2 ]] || usage; stop "$2" ;;
    *) usage ;;
esac
