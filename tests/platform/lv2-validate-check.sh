#!/usr/bin/env bash
# lv2_validate on the bundle's .ttl files: JUCE 7's LV2 generator always produces the findings listed
# in the README ("Known lv2_validate findings"); anything else is ours and fails.
# Usage: lv2-validate-check.sh LV2_BUNDLE
set -euo pipefail
bundle=$1
command -v lv2_validate > /dev/null || { echo "SKIP: lv2_validate (packages lv2-dev and sordi) is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# lv2_validate splits its arguments at spaces, and the bundle's name has one.
cp "$bundle"/*.ttl "$work/"
(cd "$work" && timeout 60 lv2_validate ./*.ttl > "$work/report.txt" 2>&1) || true
grep -q "^Found [0-9]* errors" "$work/report.txt" || { cat "$work/report.txt"; echo "FAIL: lv2_validate did not run"; exit 1; }

python3 - "$work/report.txt" <<'PY'
import collections, re, sys

# (message, predicate) pairs JUCE 7.0.5 writes for every plug-in; <URI> is the plug-in's URI.
known = {
    ("Subject not in domain <http://usefulinc.com/ns/doap#Project>", "http://usefulinc.com/ns/doap#maintainer"),
    ("Subject not in domain <http://usefulinc.com/ns/doap#Project>", "http://usefulinc.com/ns/doap#release"),
    ("Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>", "http://lv2plug.in/ns/lv2core#extensionData"),
    ("Object not in range <http://lv2plug.in/ns/lv2core#Feature>", "http://lv2plug.in/ns/lv2core#optionalFeature"),
    ("Subject not in domain <http://lv2plug.in/ns/lv2core#Port>", "http://lv2plug.in/ns/lv2core#portProperty"),
    ("Use of undefined property", "<URI>:Program"),
    ("Property <<URI>:Program> has no label", "<URI>:Program"),
}
uri = "https://quarrick.audio/plugins/space"
findings, current = [], None
for line in open(sys.argv[1]).read().splitlines():
    if line.startswith(("error:", "warning:")):
        current = [line.split(":", 1)[1].strip().replace(uri, "<URI>")]
        findings.append(current)
    elif current is not None and line.strip():
        current.append(line.strip().replace(uri, "<URI>"))
counts = collections.Counter((f[0], f[2] if len(f) > 2 else "") for f in findings)
unknown = [k for k in counts if k not in known]
for (message, predicate), n in sorted(counts.items()):
    print(f"{'known' if (message, predicate) in known else 'NEW'}: {n} x {message} ({predicate})")
if unknown:
    print("FAIL: lv2_validate findings beyond JUCE 7's known ones")
    sys.exit(1)
print(f"ok: {sum(counts.values())} findings, all of JUCE 7's known kinds")
PY
