#!/usr/bin/env bash
# Ardour 7, headless, as a producer's DAW: a session with the plug-in on a stereo track, a factory
# program and hand-set parameters, saved, given a test signal, rendered with ardour7-export and
# reopened. Checks the audio of the render (an unprocessed render also exits 0) and the values
# Ardour shows: after reopening, and for the LV2 also after inserting it and after each program.
# Usage: ardour-check.sh VST3_BUNDLE LV2_BUNDLE [VST3|LV2 ...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vst3=$1 lv2=$2
shift 2
formats=("${@:-VST3}")
[ $# -gt 0 ] || formats=(VST3 LV2)

scanner=/usr/lib/ardour7/ardour-vst3-scanner
for tool in ardour7-lua ardour7-export python3; do
    command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$scanner" ] || { echo "SKIP: $scanner is not installed"; exit 77; }

work=$(mktemp -d)
trap '[ -n "${QS_KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A private HOME: Ardour's configuration, plug-in folders and its VST3 scan cache, fresh every run.
export HOME=$work/home
mkdir -p "$HOME/.config/ardour7" "$HOME/.vst3" "$HOME/.lv2"
cat > "$HOME/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML
# Copies dated in the past: Ardour ignores a cache entry written in the same second as the module.
cp -r "$vst3" "$HOME/.vst3/Quarrick Space.vst3"
cp -r "$lv2" "$HOME/.lv2/Quarrick Space.lv2"
find "$HOME/.vst3" "$HOME/.lv2" -exec touch -d '-1 hour' {} +
# Headless Ardour reads only this cache: without a fresh scan it silently drops the plug-in.
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 "$scanner" -q "$HOME/.vst3/Quarrick Space.vst3" \
    || fail "ardour-vst3-scanner rejects the bundle"

ardour_lua() {
    timeout -k 5 120 ardour7-lua "$here/ardour/session.lua" > "$1" 2>&1 || true
    if grep -q '^FAIL' "$1" || ! grep -q "$2" "$1"; then
        grep -v -e 'midnam' -e '^\s*\^\?$' -e 'parser error' "$1" | tail -20
        fail "ardour7-lua $QS_ACTION ($QS_FORMAT)"
    fi
}

# check_values LOG MOMENT "Label=value;...": the values Ardour showed at that moment.
check_values() {
    python3 - "$@" <<'PY'
import sys
log, moment, expected = sys.argv[1:]
prefix = f"value {moment} "
shown = {}
for line in open(log):
    if line.startswith(prefix):
        label, _, value = line[len(prefix):].strip().rpartition("=")
        shown[label] = float(value)
wrong = []
for item in expected.split(";"):
    label, value = item.rsplit("=", 1)
    got = shown.get(label)
    if got is None or abs(got - float(value)) > 0.002 + 1e-4 * abs(float(value)):
        wrong.append(f"{label}={got} (expected {value})")
if wrong:
    print(f"FAIL: {moment}: Ardour shows " + ", ".join(wrong))
    sys.exit(1)
PY
}

# The saved values as Ardour shows VST3 controls (normalised): four set by hand, the rest from "Space
# Echo".
expect_VST3_reopened="Time=0.5;Feedback=0.3333;D-Mix=0.5;Ping-Pong=0;Mix=0.42;Low Cut=0.3194;Room Size=0.55;Kill Dry=0"
# LV2 control ports, plain with fractions in percent: the defaults, both programs and the session.
lv2Values() {
    local names=("Mix" "Drive" "Width" "Time" "Feedback" "D-Mix" "Low Cut" "High Cut" "Room Size" "Damping"
                 "Routing" "Ping-Pong" "Pre-Delay" "Ducking" "Kill Dry")
    local values=("$@") out="" i
    for i in "${!names[@]}"; do out+="${names[i]}=${values[i]};"; done
    echo "${out%;}"
}
expect_LV2_insert=$(lv2Values 30 0 100 4 0 0 20 20000 50 50 0 0 0 0 0)
expect_LV2_dub_techno=$(lv2Values 48 35 75 4 72 45 90 6000 78 60 0 1 24 30 0)
expect_LV2_space_echo=$(lv2Values 42 15 90 5 48 35 120 9000 55 35 0 1 18 15 0)
expect_LV2_reopened=$(lv2Values 42 15 90 4 30 50 120 9000 55 35 0 0 18 15 0)

for format in "${formats[@]}"; do
    echo "== $format"
    export QS_FORMAT=$format QS_DIR=$work/$format QS_NAME=space
    QS_ACTION=create ardour_lua "$work/$format-create.log" "^recorded"
    if [ "$format" = LV2 ]; then
        check_values "$work/$format-create.log" insert "$expect_LV2_insert" || fail "after inserting the LV2"
        check_values "$work/$format-create.log" dub-techno "$expect_LV2_dub_techno" || fail "after \"Dub Techno\""
        check_values "$work/$format-create.log" space-echo "$expect_LV2_space_echo" || fail "after \"Space Echo\""
        echo "ok: Ardour shows the LV2's defaults after inserting it, then each program's values"
    fi
    sources=("$QS_DIR"/interchange/*/audiofiles/*.wav)
    [ ${#sources[@]} = 2 ] || fail "expected two recorded files, found ${#sources[@]}"
    python3 "$here/render_check.py" replace "${sources[@]}"
    rm -rf "$QS_DIR/peaks"

    # A render takes seconds; on a loaded machine ardour7-export has been seen to hang once, so a
    # timed-out render gets one more try (a failure does not).
    for try in 1 2; do
        status=0
        timeout -k 5 90 ardour7-export -b float -o "$work/$format.wav" "$QS_DIR" space > "$work/$format-export.log" 2>&1 \
            || status=$?
        [ "$status" = 124 ] && [ "$try" = 1 ] && { echo "ardour7-export timed out; trying again"; continue; }
        break
    done
    [ "$status" = 0 ] || { tail -20 "$work/$format-export.log"; fail "ardour7-export ($format), status $status"; }
    # ardour7-export loads the saved session afresh, so this render also proves the state came back:
    # the hand-set 1/4 (500 ms at 120 BPM, where "Space Echo" has 1/2), feedback 0.3 (-10.5 dB per
    # repeat, plus the loop's tone filters) and ping-pong off, with the program's 18 ms pre-delay,
    # which in serial routing also delays the echo once.
    python3 "$here/render_check.py" analyse "$work/$format.wav" --echo 0.5 --pre-delay 0.018 --drop 8.5 15 \
        --min-length 6.0 || fail "the $format render does not carry the effect and its settings"

    QS_ACTION=verify ardour_lua "$work/$format-verify.log" "^value"
    echo "ok: reopened in ardour7-lua, the plug-in is on its track ($format)"
    # Reopening, Ardour 7.3 chooses the program last picked from its preset menu again, then
    # restores the state, answers the plug-in's restart requests by setting back the values it
    # reads, and later sends back what the plug-in reports while processing: the hand-set values
    # must win over the program's.
    expected=expect_${format}_reopened
    check_values "$work/$format-verify.log" reopened "${!expected}" || fail "after reopening the session ($format)"
    echo "ok: after reopening, Ardour shows the program and the hand-set values ($format)"
done
echo "Ardour check passed: ${formats[*]}"
