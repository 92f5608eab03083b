#!/usr/bin/env bash
# The Standalone program from a terminal and on JACK: --help and --version answer with and without
# a display, a start without one ends with one clear line, --list-devices offers ALSA and JACK, and
# on a private `jackd -d dummy` server the program (JACK chosen, input unmuted in its settings)
# plays jack_metro's clicks through the effect: the recording must carry the clicks and the reverb
# between them.
# Usage: standalone-jack-check.sh STANDALONE_APP
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
app=$1

if [ -z "${QS_UNDER_XVFB:-}" ]; then
    for tool in jackd jack_wait jack_lsp jack_connect jack_metro jack_rec python3; do
        command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    # Without a display first, before Xvfb provides one.
    home=$(mktemp -d)
    trap 'rm -rf "$home"' EXIT
    fail() { echo "FAIL: $*"; exit 1; }
    for arg in --help --version; do
        out=$(env -u DISPLAY HOME="$home" timeout 20 "$app" "$arg" 2>&1) || fail "$arg without a display: exit status $?"
        [ -n "$out" ] || fail "$arg printed nothing"
    done
    grep -q "^quarrick-space (Quarrick Space) [0-9.]*$" <<< "$out" || fail "--version printed \"$out\""
    status=0
    err=$(env -u DISPLAY HOME="$home" timeout 20 "$app" 2>&1 > /dev/null) || status=$?
    [ "$status" = 1 ] || fail "without a display the exit status is $status, not 1 ($err)"
    [ "$(wc -l <<< "$err")" = 1 ] && grep -q "DISPLAY" <<< "$err" || fail "without a display it said: $err"
    echo "ok: --help and --version without a display; without one it says: $err"
    rm -rf "$home"
    trap - EXIT
    QS_UNDER_XVFB=1 exec timeout -k 5 120 "$here/../xvfb.sh" -s 1280x900x24 "$0" "$@"
fi

work=$(mktemp -d)
source "$here/jack-server.sh"
fail() { echo "FAIL: $*"; [ -f "$work/app.log" ] && tail -5 "$work/app.log"; exit 1; }

out=$(timeout 20 "$app" --help) || fail "--help under a display: exit status $?"
grep -q "^Usage: quarrick-space" <<< "$out" || fail "--help printed: $out"

export HOME=$work/home
mkdir -p "$HOME/.config"
printf 'pcm.!default { type null }\nctl.!default { type null }\n' > "$HOME/.asoundrc"

start_jack_server quarrick-sa

devices=$(timeout 20 "$app" --list-devices 2> /dev/null) || fail "--list-devices: exit status $?"
grep -q "^ALSA:" <<< "$devices" && grep -q "^JACK:" <<< "$devices" || fail "--list-devices offers: $devices"
grep -A2 "^JACK:" <<< "$devices" | grep -q "inputs: .*system" || fail "JACK lists no system ports: $devices"
echo "ok: the audio systems offered are $(grep -c ':$' <<< "$devices"): $(grep ':$' <<< "$devices" | tr -d : | tr '\n' ' ')"

# JACK chosen and the input unmuted, as a user would set them under Options.
cat > "$HOME/.config/Quarrick Space.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000" audioDeviceBufferSize="512"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
EOF

wait_for_port() {
    for _ in $(seq 1 150); do
        jack_lsp 2> /dev/null | grep -qx "$1" && return 0
        sleep 0.1
    done
    return 1
}

spawn "$work/metro.log" jack_metro -n metro -b 120 -f 1000 -A 0.5 -D 20
spawn "$work/app.log" "$app"
wait_for_port "Quarrick Space:out_2" || fail "the Standalone shows no JACK ports"
wait_for_port metro:120_bpm || fail "jack_metro did not start"
echo "ok: the Standalone is a JACK client: $(jack_lsp | grep -c '^Quarrick Space:') ports"
jack_connect metro:120_bpm "Quarrick Space:in_1"
jack_connect metro:120_bpm "Quarrick Space:in_2"
timeout 20 jack_rec -f "$work/out.wav" -d 3 "Quarrick Space:out_1" "Quarrick Space:out_2" > /dev/null || fail "jack_rec failed"
# Mix 30 % over the dry clicks: the clicks come through, the reverb fills the gaps.
python3 "$here/render_check.py" clicks "$work/out.wav" --min-tail -60 --min-click-to-tail 15 --max-click-to-tail 45 \
    || fail "the Standalone does not play the input through the effect on JACK"
echo "standalone JACK check passed"
