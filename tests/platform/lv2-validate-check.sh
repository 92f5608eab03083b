#!/usr/bin/env bash
# The LV2 description as hosts read it: lv2_validate must find nothing in the bundle's .ttl files,
# and lv2info (through lilv, as Ardour, jalv and Carla read it) must show the plug-in's class,
# maintainer, description, the audio ports by side and every parameter port with its range,
# default, unit, scale and labels.
# Usage: lv2-validate-check.sh LV2_BUNDLE
set -euo pipefail
bundle=$1
uri=https://quarrick.audio/plugins/space
for tool in lv2_validate lv2info sordi python3; do
    command -v "$tool" > /dev/null || { echo "SKIP: $tool (packages lv2-dev, sordi, lilv-utils) is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# lv2_validate splits its arguments at spaces, and the bundle's name has one.
cp "$bundle"/*.ttl "$work/"
(cd "$work" && timeout 60 lv2_validate ./*.ttl > "$work/report.txt" 2>&1) || true
grep -q "^Found [0-9]* errors" "$work/report.txt" || { cat "$work/report.txt"; echo "FAIL: lv2_validate did not run"; exit 1; }
if grep -q "^\(error\|warning\):" "$work/report.txt"; then
    grep -A4 "^\(error\|warning\):" "$work/report.txt"
    echo "FAIL: lv2_validate has findings"
    exit 1
fi
echo "ok: lv2_validate finds nothing ($(grep "^Found" "$work/report.txt"))"

# lilv needs the LV2 specifications beside the bundle to know the plug-in classes.
mkdir -p "$work/lv2"
cp -r "$bundle" "$work/lv2/"
LV2_PATH="$work/lv2:/usr/lib/lv2:/usr/local/lib/lv2" timeout 60 lv2info "$uri" > "$work/lv2info.txt" 2>&1 \
    || { cat "$work/lv2info.txt"; echo "FAIL: lv2info does not find the plug-in"; exit 1; }
(cd "$work" && sordi -o ntriples dsp.ttl "file://$work/dsp.ttl") > "$work/dsp.nt" 2> /dev/null

python3 - "$work/lv2info.txt" "$work/dsp.nt" "$uri" <<'PY'
import re, sys

info, triples, uri = open(sys.argv[1]).read(), open(sys.argv[2]).read(), sys.argv[3]
failures = []
def check(ok, what):
    if not ok:
        failures.append(what)

def field(name, text=info):
    m = re.search(r"^\s*" + re.escape(name) + r":\s*(.*)$", text, re.M)
    return m.group(1).strip() if m else None

check(field("Class") == "Reverb Plugin", f"class {field('Class')!r}, not Reverb Plugin")
check(field("Author") == "Quarrick", f"maintainer {field('Author')!r}")
check(field("Author Email") is None, f"maintainer e-mail {field('Author Email')!r} (an empty address names a file)")
check(field("Author Homepage", info) is not None, "no maintainer home page")
doap = "http://usefulinc.com/ns/doap#"
check(re.search(rf"<{re.escape(uri)}> <{doap}license> <http", triples) is not None, "no doap:license")
check(re.search(rf"<{re.escape(uri)}> <{doap}homepage> <http", triples) is not None, "no doap:homepage")
check(re.search(r"^\s+(Dub Techno|Space Echo)$", info, re.M) is not None, "no factory presets")
description = re.search(rf'<{re.escape(uri)}> <{doap}description> "(.*?)"', triples)
check(description is not None and description.group(1) != "Quarrick Space" and description.group(1).endswith("."),
      f"doap:description {description.group(1) if description else None!r} is not a sentence")

# Audio ports: named by their side; symbols and indices as hosts and saved patchbays know them.
audio = {"audio_in_1": (0, "Left In"), "audio_in_2": (1, "Right In"), "audio_out_1": (2, "Left Out"), "audio_out_2": (3, "Right Out")}
blocks = re.split(r"\n\tPort (\d+):\n", info)[1:]
for number, block in zip(blocks[0::2], blocks[1::2]):
    symbol = field("Symbol", block)
    if symbol in audio:
        index, name = audio.pop(symbol)
        check("#AudioPort" in block and int(number) == index, f"{symbol}: not audio port {index}")
        check(field("Name", block) == name, f"{symbol}: name {field('Name', block)!r}, expected {name!r}")
check(not audio, f"audio ports missing: {sorted(audio)}")

# symbol: name, minimum, maximum, default, unit, properties, scale point labels by value
lv2, pprop = "http://lv2plug.in/ns/lv2core#", "http://lv2plug.in/ns/ext/port-props#"
percent = ("pc", set())
expected = {
    "wet": ("Mix", 0, 100, 30, *percent, {}),
    "drive": ("Drive", 0, 100, 0, *percent, {}),
    "width": ("Width", 0, 100, 100, *percent, {}),
    "delaySync": ("Time", 0, 8, 4, None, {"integer", "enumeration"},
                  dict(enumerate(["1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1 Bar", "2 Bars", "4 Bars"]))),
    "delayFeedback": ("Feedback", 0, 90, 0, *percent, {}),
    "delayMix": ("D-Mix", 0, 100, 0, *percent, {}),
    "lowcut": ("Low Cut", 20, 1000, 20, "hz", {"logarithmic"}, {}),
    "highcut": ("High Cut", 1000, 20000, 20000, "hz", {"logarithmic"}, {}),
    "size": ("Room Size", 0, 100, 50, *percent, {}),
    "damp": ("Damping", 0, 100, 50, *percent, {}),
    "routing": ("Routing", 0, 1, 0, None, {"integer", "enumeration"}, {0: "Serial", 1: "Parallel"}),
    "pingPong": ("Ping-Pong", 0, 1, 0, None, {"toggled"}, {}),
    "preDelay": ("Pre-Delay", 0, 150, 0, "ms", set(), {}),
    "ducking": ("Ducking", 0, 100, 0, *percent, {}),
    "killDry": ("Kill Dry", 0, 1, 0, None, {"toggled"}, {}),
}
ports = {}
for block in re.split(r"\n\tPort \d+:\n", info)[1:]:
    symbol = field("Symbol", block)
    if symbol:
        ports[symbol] = block
check(all(s in ports for s in expected), f"parameter ports missing: {sorted(set(expected) - set(ports))}")

units = dict(re.findall(r'(_:\S+) <http://lv2plug.in/ns/extensions/units#unit> <http://lv2plug.in/ns/extensions/units#(\w+)>', triples))
symbols = dict(re.findall(r'(_:\S+) <http://lv2plug.in/ns/lv2core#symbol> "(\w+)"', triples))
unitOf = {symbols[node]: unit for node, unit in units.items() if node in symbols}

for symbol, (name, lo, hi, default, unit, props, points) in expected.items():
    block = ports.get(symbol)
    if block is None:
        continue
    check("#ControlPort" in block and "#InputPort" in block, f"{symbol}: not an input control port")
    check(field("Name", block) == name, f"{symbol}: name {field('Name', block)!r}")
    for label, want in (("Minimum", lo), ("Maximum", hi), ("Default", default)):
        got = field(label, block)
        check(got is not None and abs(float(got) - want) < 1e-4, f"{symbol}: {label.lower()} {got}, expected {want}")
    check(unitOf.get(symbol) == unit, f"{symbol}: unit {unitOf.get(symbol)}, expected {unit}")
    listed = re.search(r"Properties:\s*(.*(?:\n\s+http\S+)*)", block)
    got_props = set(re.findall(r"#(\w+)", listed.group(1))) if listed else set()
    check(got_props == set(props), f"{symbol}: port properties {sorted(got_props)}, expected {sorted(props)}")
    got_points = {int(float(v)): l for v, l in re.findall(r'^\s+(-?[\d.]+) = "(.*)"$', block, re.M)}
    check(got_points == points, f"{symbol}: scale points {got_points}, expected {points}")

for f in failures:
    print("FAIL:", f)
if failures:
    sys.exit(1)
print(f"ok: lv2info shows a Reverb Plugin by Quarrick with {len(expected)} parameter ports, units, scales and labels")
PY
