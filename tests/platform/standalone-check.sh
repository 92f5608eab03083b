#!/usr/bin/env bash
# The Standalone app as a user starts it: under Xvfb, with ALSA's null device as the sound card
# (private HOME). It must show its window with the 880 x 580 editor, and SIGTERM and SIGINT must
# quit it cleanly (exit status 0, settings written), as a logout, `kill` or Ctrl+C would. With no
# audio device that opens (and no JACK server) it must still open, say so in its window's notice
# bar, where the muted-input notice is otherwise, and print one line on stderr.
# Usage: standalone-check.sh STANDALONE_APP
set -euo pipefail
app=$1

if [ -z "${QS_UNDER_XVFB:-}" ]; then
    for tool in xdotool import convert compare; do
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

# notice_bar NAME: the text of the notice bar above the editor, from a screenshot.
notice_bar() {
    import -window root "$home/$1-screen.png"
    convert "$home/$1-screen.png" -crop "700x22+$(( X + 6 ))+$(( Y + 31 ))" +repage "$home/$1.png"
}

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
    sleep 1
    notice_bar "notice-$1"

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
grep -q "no audio device" "$home/app.log" && fail "a line about no audio device although the null device opened"
run_and_stop INT

# No device: ALSA's default names a card that is not there, and there is no JACK server.
printf 'pcm.!default { type hw card 99 }\nctl.!default { type hw card 99 }\n' > "$home/.asoundrc"
rm -f "$home/.config/Quarrick Space.settings"
HOME=$home "$app" > "$home/app.log" 2> "$home/stderr.log" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name "^Quarrick Space$" 2> /dev/null | head -n 1) \
    || fail "with no audio device, no \"Quarrick Space\" window appeared"
eval "$(xdotool getwindowgeometry --shell "$window")"
sleep 1
notice_bar no-device
lines=$(grep -c "^quarrick-space: no audio device is open" "$home/stderr.log" || true)
[ "$lines" = 1 ] || { cat "$home/stderr.log"; fail "with no audio device, $lines lines saying so on stderr (expected 1)"; }
differing=$(compare -metric AE "$home/notice-TERM.png" "$home/no-device.png" null: 2>&1 || true)
[ "${differing%% *}" -gt 200 ] 2> /dev/null \
    || fail "with no audio device the window's notice bar shows what it shows with one ($differing pixels differ)"
kill -TERM "$pid"
wait "$pid" || fail "exit status $? after SIGTERM with no audio device"
pid=""
echo "ok: with no audio device the window opens, its notice bar says so, and stderr has one line"

