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

fail() {
    echo "run: $*" >&2
    exit 1
}

scripts/setup.sh || fail "installing the Debian packages failed (see above); run as root with the package registry reachable"
scripts/build.sh || fail "the build failed (see above)"

# The room: a network namespace with multicast routed over loopback, so no
# datagram and no group join reaches the real network. scripts/room.py sets
# up its routes, the display and Wine.
# A name left from a namespace that no longer exists is made afresh.
if ! ip netns exec "$room" true 2>/dev/null; then
    ip netns delete "$room" 2>/dev/null || rm -f "/run/netns/$room"
    ip netns add "$room" || fail "cannot make the network namespace $room (needs root)"
fi

# The i686 build is the one we ship; the x86_64 one where 32-bit programs cannot run.
if python3 scripts/room.py archs 2>/dev/null | grep -qw i686; then
    arch=i686
    echo "run: running the i686 build"
else
    arch=x86_64
    echo "run: $(python3 scripts/room.py archs 2>&1 >/dev/null); running the x86_64 build"
fi

mkdir -p "$agent" "$prefix"
cp "build/$arch/windows/app/tolvane.exe" "$agent/tolvane.exe"
if [[ ! -f $agent/Config.ini ]]; then
    python3 scripts/room.py config >"$agent/Config.ini"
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

# A local $DISPLAY shows the agent there; without one, a headless Xvfb.
display_option=()
if [[ -n ${DISPLAY:-} ]]; then
    [[ $DISPLAY == :* ]] || fail "DISPLAY=$DISPLAY is a network display, which the room cannot reach; use a local one or unset DISPLAY"
    display_option=(--keep-display)
fi
status=0
python3 scripts/room.py wine --netns "$room" --prefix "$prefix" "${display_option[@]}" "$agent/tolvane.exe" || status=$?
case $status in
0) echo "run: the agent has ended; a power-off ends the Wine session, never this host" ;;
130) echo "run: stopped" ;;
*) fail "the agent ended with status $status" ;;
esac
