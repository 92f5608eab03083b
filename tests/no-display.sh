#!/usr/bin/env bash
# Runs a command the way a headless host runs it: no DISPLAY (WAYLAND_DISPLAY set, as in a Wayland
# session), while an X server holds :0 and is stopped during the run. JUCE once fell back to :0 and
# Xlib then ended the process when that server went away. The command runs in a mount and network
# namespace of its own, so :0 (its socket in a private /tmp/.X11-unix, its abstract socket in a
# private network) is this script's alone, whatever else runs on the machine. Fails when the command
# fails or when any client connected to the server while the command ran.
# With --given, the command gets DISPLAY=:0 instead and must outlive the server's end.
# Usage: no-display.sh [--given] COMMAND [ARG...]
# Without the rights to make namespaces (not root), the command runs without DISPLAY only (and
# --given skips).
set -euo pipefail

given=0
if [ "${1:-}" = --given ]; then
    given=1
    shift
fi
[ $# -gt 0 ] || { echo "usage: $0 [--given] COMMAND [ARG...]" >&2; exit 2; }
stopAfter=${QUARRICK_NO_DISPLAY_STOP_AFTER:-0.3} # seconds into the run

if [ "${QUARRICK_NO_DISPLAY_INSIDE:-}" != 1 ]; then
    if command -v Xvfb > /dev/null && command -v xdpyinfo > /dev/null && command -v unshare > /dev/null \
        && unshare --mount --net true 2> /dev/null; then
        mode=()
        [ "$given" = 0 ] || mode=(--given)
        exec env QUARRICK_NO_DISPLAY_INSIDE=1 unshare --mount --net --fork "$0" "${mode[@]}" "$@"
    fi
    [ "$given" = 0 ] || { echo "SKIP: no namespaces here (or no Xvfb, xdpyinfo)"; exit 77; }
    echo "no-display.sh: no namespaces here (or no Xvfb, xdpyinfo): running without DISPLAY only" >&2
    exec env -u DISPLAY -u XAUTHORITY WAYLAND_DISPLAY=wayland-0 "$@"
fi

# Inside the namespaces: a private socket folder (no lock file: -nolock), then the server. Its
# compiled keymap folder is private too: servers on :0 in other namespaces write the same file name
# there, and one that reads another's half-written keymap does not start.
if ! { mount --make-rprivate / && mkdir -p -m 1777 /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix \
    && mkdir -p /var/lib/xkb && mount -t tmpfs tmpfs /var/lib/xkb; } 2> /dev/null; then
    echo "no-display.sh: no private mounts here: running without DISPLAY only" >&2
    [ "$given" = 0 ] || { echo "SKIP: no private mounts here"; exit 77; }
    exec env -u DISPLAY -u XAUTHORITY WAYLAND_DISPLAY=wayland-0 "$@"
fi
log=$(mktemp "${TMPDIR:-/tmp}/no-display.XXXXXX")
server=""
stop() {
    if [ -n "$server" ]; then
        kill "$server" 2> /dev/null || true
        wait "$server" 2> /dev/null || true
    fi
    rm -f "$log"
}
trap stop EXIT

# -ac: any client may connect, so a connection would not fail quietly; -audit 2 logs each one.
Xvfb :0 -nolock -nolisten tcp -noreset -ac -audit 2 > "$log" 2>&1 &
server=$!
# Once the server answers, its log must name the client that asked.
for _ in $(seq 100); do
    DISPLAY=:0 xdpyinfo > /dev/null 2>&1 && break
    sleep 0.1
done
if ! DISPLAY=:0 xdpyinfo > /dev/null 2>&1 || ! grep -q " connected from" "$log"; then
    echo "FAIL: Xvfb on :0 did not start, or does not log its clients:"
    cat "$log"
    exit 1
fi
before=$(wc -l < "$log")

status=0
if [ "$given" = 1 ]; then
    env -u XAUTHORITY DISPLAY=:0 "$@" &
else
    env -u DISPLAY -u XAUTHORITY WAYLAND_DISPLAY=wayland-0 "$@" &
fi
command=$!
# The server stops stopAfter seconds into the run, or when the command ends before that.
timeout "$stopAfter" tail -s 0.02 --pid="$command" -f /dev/null || true
kill "$server" 2> /dev/null || true
wait "$server" 2> /dev/null || true
server=""
wait "$command" || status=$?

if [ "$given" = 0 ] && tail -n +"$((before + 1))" "$log" | grep -q " connected from"; then
    echo "FAIL: a client connected to the X server on :0, though DISPLAY was not set:"
    tail -n +"$((before + 1))" "$log"
    exit 1
fi
exit "$status"
