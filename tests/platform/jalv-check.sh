#!/usr/bin/env bash
# The LV2 in a second host: jalv on a private JACK server with the dummy driver. Console jalv runs the
# plug-in on a click train from jack_metro, recorded with jack_rec; jalv.gtk3 under Xvfb opens the
# editor with two properties set on its command line (Mix 90 %, Kill Dry on) and must change the sound.
# Usage: jalv-check.sh LV2_BUNDLE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bundle=$1
uri=https://quarrick.audio/plugins/space

if [ -z "${QS_UNDER_XVFB:-}" ]; then
    for tool in jackd jack_wait jack_lsp jack_connect jack_metro jack_rec jalv jalv.gtk3 xvfb-run xwininfo python3; do
        command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    # A random first display number keeps parallel xvfb-run calls from racing for the same one.
    QS_UNDER_XVFB=1 exec timeout -k 5 150 xvfb-run -a -n $(( 100 + RANDOM % 800 )) -s "-screen 0 1280x900x24" "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
    exec 3>&- || true
    # Clients first, the server (the first pid) last.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2> /dev/null || continue
        for _ in $(seq 1 30); do kill -0 "${pids[i]}" 2> /dev/null || break; sleep 0.1; done
        kill -9 "${pids[i]}" 2> /dev/null || true
        wait "${pids[i]}" 2> /dev/null || true
    done
    [ -n "${QS_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# spawn LOG COMMAND...: starts a background client that cleanup stops by its own pid. It keeps no
# descriptor beyond stdin/out/err, so a straggler can never hold a caller's lock file open.
spawn() {
    local log=$1
    shift
    (
        for fd in /proc/$BASHPID/fd/*; do
            n=${fd##*/}
            [ "$n" -gt 2 ] && eval "exec $n>&-"
        done
        exec "$@"
    ) > "$log" 2>&1 &
    pids+=($!)
}

export HOME=$work/home LV2_PATH=$work/lv2
mkdir -p "$HOME" "$LV2_PATH"
cp -r "$bundle" "$LV2_PATH/"
# A server of our own, so parallel runs and a user's JACK stay apart.
export JACK_DEFAULT_SERVER=quarrick-$$-$RANDOM JACK_NO_AUDIO_RESERVATION=1
spawn "$work/jackd.log" jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 512
timeout 15 jack_wait -w -t 10 > /dev/null 2>&1 || { cat "$work/jackd.log"; fail "jackd did not start"; }

spawn "$work/metro.log" jack_metro -n metro -b 120 -f 1000 -A 0.5 -D 20

wait_for_port() {
    for _ in $(seq 1 100); do
        jack_lsp 2> /dev/null | grep -qx "$1" && return 0
        sleep 0.1
    done
    return 1
}

# record CLIENT FILE: three seconds of the client's output while the clicks play into it.
record() {
    wait_for_port "$1:audio_out_2" || fail "$1 shows no JACK ports (log: $(tail -3 "$work/$1.log"))"
    wait_for_port metro:120_bpm || fail "jack_metro did not start"
    jack_connect metro:120_bpm "$1:audio_in_1"
    jack_connect metro:120_bpm "$1:audio_in_2"
    timeout 20 jack_rec -f "$2" -d 3 "$1:audio_out_1" "$1:audio_out_2" > /dev/null || fail "jack_rec failed"
}

echo "== jalv"
# Console jalv reads commands from stdin and quits at its end: a FIFO held open keeps it running.
mkfifo "$work/stdin"
exec 3<> "$work/stdin"
spawn "$work/console.log" sh -c 'exec jalv -n console -x "$1" < "$2"' sh "$uri" "$work/stdin"
record console "$work/console.wav"
python3 "$here/render_check.py" clicks "$work/console.wav" --min-tail -60 --min-click-to-tail 15 --max-click-to-tail 40 \
    || fail "console jalv: the plug-in does not process the audio"
grep -qi "error\|cannot instantiate" "$work/console.log" && { cat "$work/console.log"; fail "jalv reported an error"; }

echo "== jalv.gtk3"
# Controls by port symbol; fractions in percent.
spawn "$work/gui.log" jalv.gtk3 -n gui -x -c wet=90 -c killDry=1 "$uri"
for _ in $(seq 1 150); do
    xwininfo -root -tree 2> /dev/null | grep -q '"Quarrick Space".* 880x580' && break
    sleep 0.1
done
xwininfo -root -tree 2> /dev/null | grep -q '"Quarrick Space".* 880x580' || fail "no 880 x 580 editor window in jalv.gtk3"
echo "ok: jalv.gtk3 shows the 880 x 580 editor"
record gui "$work/gui.wav"
grep -q "unknown control" "$work/gui.log" && { cat "$work/gui.log"; fail "jalv.gtk3 did not know a property"; }
# Kill Dry removes the direct click, leaving the 90 % wet path: the clicks stand out far less.
python3 "$here/render_check.py" clicks "$work/gui.wav" --min-tail -50 --max-click-to-tail 14 \
    || fail "jalv.gtk3: the properties set on the command line do not reach the sound"
echo "jalv check passed"
