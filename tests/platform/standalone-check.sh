#!/usr/bin/env bash
# The Standalone app as a user starts it: under Xvfb, with ALSA's null device as the sound card
# (private HOME). It must show its window with the 880 x 580 editor, and SIGTERM and SIGINT must
# quit it cleanly (exit status 0, settings written), as a logout, `kill` or Ctrl+C would.
# Usage: standalone-check.sh STANDALONE_APP
set -euo pipefail
app=$1

if [ -z "${QS_UNDER_XVFB:-}" ]; then
    for tool in xdotool; do
        command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    QS_UNDER_XVFB=1 exec timeout -k 5 90 "$(dirname "$0")/../xvfb.sh" -s 1280x900x24 "$0" "$@"
fi

home=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill -9 "$pid" 2> /dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$home/app.log" ] && tail -20 "$home/app.log"; exit 1; }

printf 'pcm.!default { type null }\nctl.!default { type null }\n' > "$home/.asoundrc"

# run_and_stop SIGNAL: starts the app, checks its window, stops it with SIGNAL.
run_and_stop() {
    rm -f "$home/.config/Quarrick Space.settings"
    HOME=$home "$app" > "$home/app.log" 2>&1 &
    pid=$!

    window=$(timeout 30 xdotool search --sync --onlyvisible --name "^Quarrick Space$" 2> /dev/null | head -n 1) \
        || fail "no \"Quarrick Space\" window appeared"
    # JUCE draws the editor into the one native window, under its own title bar and a thin border.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" -ge 880 ] && [ "$WIDTH" -le 900 ] && [ "$HEIGHT" -ge 580 ] && [ "$HEIGHT" -le 680 ] \
        || fail "the window is ${WIDTH} x ${HEIGHT}, not an 880 x 580 editor with a title bar"
    echo "ok: the Standalone window (${WIDTH} x ${HEIGHT}) holds the 880 x 580 editor"

    kill -"$1" "$pid"
    status=""
    for _ in $(seq 1 100); do
        if ! kill -0 "$pid" 2> /dev/null; then
            wait "$pid" && status=0 || status=$?
            break
        fi
        sleep 0.1
    done
    [ -n "$status" ] || fail "still running 10 s after SIG$1"
    pid=""
    [ "$status" = 0 ] || fail "exit status $status after SIG$1"
    grep -q filterState "$home/.config/Quarrick Space.settings" 2> /dev/null \
        || fail "no saved settings in ~/.config/Quarrick Space.settings after SIG$1"
    echo "ok: SIG$1 quits with status 0 and saves the settings"
}

run_and_stop TERM
run_and_stop INT
