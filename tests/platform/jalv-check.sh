#!/usr/bin/env bash
# The LV2 in a second host: jalv on a private JACK server with the dummy driver. Console jalv runs the
# plug-in on a click train from jack_metro, recorded with jack_rec, and must show the true values
# (its `controls` command) after starting, after the preset "Dub Techno" and after loading a saved
# state in a new jalv; jalv.gtk3 under Xvfb opens the editor with two controls set on its command
# line (Mix 90 %, Kill Dry on) and must change the sound.
# Usage: jalv-check.sh LV2_BUNDLE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bundle=$1
uri=https://quarrick.audio/plugins/space

if [ -z "${QS_UNDER_XVFB:-}" ]; then
    for tool in jackd jack_wait jack_lsp jack_connect jack_metro jack_rec jalv jalv.gtk3 xwininfo python3; do
        command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    QS_UNDER_XVFB=1 exec timeout -k 5 150 "$here/../xvfb.sh" -s 1280x900x24 "$0" "$@"
fi

work=$(mktemp -d)
source "$here/jack-server.sh"
fail() { echo "FAIL: $*"; exit 1; }

export HOME=$work/home LV2_PATH=$work/lv2
mkdir -p "$HOME" "$LV2_PATH"
cp -r "$bundle" "$LV2_PATH/"
start_jack_server quarrick

spawn "$work/metro.log" jack_metro -n metro -b 120 -f 1000 -A 0.5 -D 20

# wait_for_port PORT: up to 10 s; a JACK client stuck on a busy server must not hang the check.
wait_for_port() {
    local deadline=$((SECONDS + 10))
    while [ $SECONDS -lt $deadline ]; do
        timeout 5 jack_lsp 2> /dev/null | grep -qx "$1" && return 0
        sleep 0.1
    done
    return 1
}

# record CLIENT FILE: three seconds of the client's output while the clicks play into it.
record() {
    wait_for_port "$1:audio_out_2" || fail "$1 shows no JACK ports (log: $(tail -3 "$work/$1.log"))"
    wait_for_port metro:120_bpm || fail "jack_metro did not start"
    timeout 10 jack_connect metro:120_bpm "$1:audio_in_1" || fail "jack_connect to $1 failed"
    timeout 10 jack_connect metro:120_bpm "$1:audio_in_2" || fail "jack_connect to $1 failed"
    timeout 20 jack_rec -f "$2" -d 3 "$1:audio_out_1" "$1:audio_out_2" > /dev/null || fail "jack_rec failed"
}

# lv2Values V...: "symbol=value;..." for the fifteen controls in port order.
lv2Values() {
    local symbols=(wet drive width delaySync delayFeedback delayMix lowcut highcut size damp routing pingPong
                   preDelay ducking killDry)
    local values=("$@") out="" i
    for i in "${!symbols[@]}"; do out+="${symbols[i]}=${values[i]};"; done
    echo "${out%;}"
}

# controls FD LOG MOMENT EXPECTED: asks a console jalv for its control values and compares them.
controls() {
    local before
    before=$(grep -c " = " "$2" || true)
    echo controls >&"$1"
    for _ in $(seq 1 50); do
        [ "$(grep -c " = " "$2" || true)" -ge $((before + 15)) ] && break
        sleep 0.1
    done
    python3 - "$2" "$before" "$3" "$4" <<'PY' || fail "console jalv: wrong values $3"
import sys
log, before, moment, expected = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
shown = {}
for line in [l for l in open(log) if " = " in l][before:]:
    symbol, _, value = line.strip().lstrip("> ").partition(" = ")
    shown[symbol] = float(value)
wrong = [f"{s}={shown.get(s)} (expected {v})" for s, v in (i.split("=") for i in expected.split(";"))
         if shown.get(s) is None or abs(shown[s] - float(v)) > 0.002 + 1e-4 * abs(float(v))]
if wrong:
    print(f"FAIL: {moment}: jalv shows " + ", ".join(wrong))
    sys.exit(1)
print(f"ok: {moment}: jalv shows the true values")
PY
}

# A state as jalv saves it (port values and the plug-in's own state): "Dub Techno", then Feedback
# set to 30 % by hand. The plug-in's part is its state block: JUCE's binary XML header, then text.
state_dir() {
    mkdir -p "$1"
    python3 - "$1" "$uri" <<'PY'
import base64, struct, sys
folder, uri = sys.argv[1:]
values = dict(wet=0.48, drive=0.35, width=0.75, delaySync=4, delayFeedback=0.3, delayMix=0.45, lowcut=90,
              highcut=6000, size=0.78, damp=0.6, routing=0, pingPong=1, preDelay=24, ducking=0.3, killDry=0)
percent = {"wet", "drive", "width", "delayFeedback", "delayMix", "size", "damp", "ducking"}
xml = '<?xml version="1.0" encoding="UTF-8"?> <PARAMS programName="Dub Techno">' + \
      "".join(f'<PARAM id="{k}" value="{v}"/>' for k, v in values.items()) + "</PARAMS>"
text = xml.encode() + b"\0"
block = struct.pack("<II", 0x21324356, len(text) - 1) + text
ports = " ,\n".join(f'\t\t[ lv2:symbol "{k}" ; pset:value {v * 100 if k in percent else v} ]' for k, v in values.items())
prefixes = ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
            "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n")
open(f"{folder}/manifest.ttl", "w").write(prefixes + f"<state.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <{uri}> ;\n"
                                          "\trdfs:seeAlso <state.ttl> .\n")
open(f"{folder}/state.ttl", "w").write(prefixes + f"<>\n\ta pset:Preset ;\n\tlv2:appliesTo <{uri}> ;\n\tlv2:port\n{ports} ;\n"
                                       f'\tstate:state [\n\t\t<{uri}:StateString> "{base64.b64encode(block).decode()}"\n\t] .\n')
PY
}

echo "== jalv"
# Console jalv reads commands from stdin and quits at its end: a FIFO held open keeps it running.
# Its output goes to a file, so it is line-buffered to be read while it runs.
mkfifo "$work/stdin" "$work/stdin2"
exec 3<> "$work/stdin"
spawn "$work/console.log" sh -c 'exec stdbuf -oL jalv -n console -x "$1" < "$2"' sh "$uri" "$work/stdin"
record console "$work/console.wav"
python3 "$here/render_check.py" clicks "$work/console.wav" --min-tail -60 --min-click-to-tail 15 --max-click-to-tail 40 \
    || fail "console jalv: the plug-in does not process the audio"
grep -qi "error\|cannot instantiate" "$work/console.log" && { cat "$work/console.log"; fail "jalv reported an error"; }
controls 3 "$work/console.log" "after starting" "$(lv2Values 30 0 100 4 0 0 20 20000 50 50 0 0 0 0 0)"
echo "preset $uri:preset4" >&3
sleep 0.5
controls 3 "$work/console.log" "after the preset \"Dub Techno\"" "$(lv2Values 48 35 75 4 72 45 90 6000 78 60 0 1 24 30 0)"

state_dir "$work/state"
exec 4<> "$work/stdin2"
spawn "$work/reopened.log" sh -c 'exec stdbuf -oL jalv -n reopened -x -l "$1" "$2" < "$3"' sh "$work/state" "$uri" "$work/stdin2"
wait_for_port reopened:audio_out_2 || fail "jalv -l shows no JACK ports (log: $(tail -3 "$work/reopened.log"))"
controls 4 "$work/reopened.log" "after loading a saved state" "$(lv2Values 48 35 75 4 30 45 90 6000 78 60 0 1 24 30 0)"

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
