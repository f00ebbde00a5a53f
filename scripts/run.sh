#!/usr/bin/env bash
# Runs the agent in a simulated room: tolvane.exe under Wine inside the network
# namespace "tolvane-room", whose multicast stays on its own loopback.
#
#   scripts/run.sh              install what is missing, build, start the agent
#                               (stays in the foreground; Ctrl+C stops it)
#   scripts/run.sh send ARGS    send a frame into the room with tolvane-send,
#                               e.g. scripts/run.sh send 12345
#
# Needs root (network namespaces). State lives in ~/.local/share/tolvane-room.
set -euo pipefail
cd "$(dirname "$0")/.."

room=tolvane-room
state=${XDG_DATA_HOME:-$HOME/.local/share}/tolvane-room
agent=$state/agent
prefix=$state/prefix
sender=$PWD/build/native/tools/tolvane-send

in_room() { ip netns exec "$room" "$@"; }

# The port the agent listens on, from its settings file (8001 until one exists).
agent_port() {
    local port
    port=$(tr -d '\r' <"$agent/Config.ini" 2>/dev/null | sed -n 's/^[[:space:]]*MulticastRecvPort[[:space:]]*=[[:space:]]*\([0-9]*\).*/\1/p' | head -1)
    echo "${port:-8001}"
}

if [[ ${1:-} == send ]]; then
    shift
    if ! ip netns list | grep -qw "$room"; then
        echo "run: the room is not set up; start the agent first with scripts/run.sh" >&2
        exit 1
    fi
    # A later --port among ARGS wins over this one.
    exec ip netns exec "$room" "$sender" --port "$(agent_port)" "$@"
fi

scripts/setup.sh
scripts/build.sh

# The room: a network namespace with multicast routed over loopback, so no
# datagram and no group join reaches the real network.
ip netns list | grep -qw "$room" || ip netns add "$room"
in_room ip link set lo up
in_room ip link set lo multicast on
in_room ip addr replace 10.99.0.1/32 dev lo
in_room ip route replace 224.0.0.0/4 dev lo src 10.99.0.1

export WINEPREFIX=$prefix WINEDEBUG=-all LC_ALL=zh_CN.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid=
cleanup() {
    trap - EXIT INT TERM
    # Ends every process of this prefix, the agent included, and its wineserver.
    in_room wineserver -k 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [[ -z ${DISPLAY:-} ]]; then
    # Headless: an Xvfb inside the room, on the first free display number.
    for n in $(seq 80 199); do
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] || break
    done
    ip netns exec "$room" Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -e /tmp/.X11-unix/X$n ]] && break
        sleep 0.1
    done
    export DISPLAY=:$n
    echo "run: headless display $DISPLAY (Xvfb)"
elif [[ $DISPLAY != :* ]]; then
    # Only the X server's unix socket is reachable from inside the room.
    echo "run: DISPLAY=$DISPLAY is a network display, which the room cannot reach; use a local one or unset DISPLAY" >&2
    exit 1
fi

if [[ ! -f $prefix/system.reg ]]; then
    echo "run: making the Wine prefix $prefix (once)"
    mkdir -p "$prefix"
    in_room wineboot -i >/dev/null 2>&1
fi

mkdir -p "$agent"
cp build/i686/ui/tolvane.exe "$agent/tolvane.exe"
if [[ ! -f $agent/Config.ini ]]; then
    printf '%s\r\n' '[SYSTEM]' 'CentralID=12345' 'Enable=1' 'AutoShutDown=0' 'AutoStart=0' \
        '[COMM]' 'MulticastRecvPort=8001' >"$agent/Config.ini"
fi

port=$(agent_port)
cat <<EOF
run: tolvane.exe is starting in $agent (settings in Config.ini there)
run: it listens on UDP port $port in the network namespace $room. Send it a shutdown frame:
       scripts/run.sh send 12345
     which is the same as
       ip netns exec $room build/native/tools/tolvane-send --port $port 12345
run: Ctrl+C stops the agent.
EOF

cd "$agent"
# In the background so that Ctrl+C reaches the trap at once, whatever Wine
# does with the signal.
ip netns exec "$room" wine tolvane.exe &
status=0
wait $! || status=$?
echo "run: the agent has ended (status $status); a power-off ends the Wine session, never this host"
