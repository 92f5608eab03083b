#!/usr/bin/env bash
# Builds the release files a second time, from `git archive` in fresh folders elsewhere, and wants
# the same bytes as those in dist/ (made first, for example by scripts/package.sh --reuse-builds).
# The Windows bundle is taken from build-windows/ again: its own reproducibility is checked by
# building it twice by hand (docs/building.md).
# Usage: reproducible-check.sh [WORK_DIR]   (default build-package-again/)
set -euo pipefail
cd "$(dirname "$0")/../.."
again=$(realpath -m "${1:-build-package-again}")
[ -f dist/SHA256SUMS ] || { echo "FAIL: no release files in dist/: run scripts/package.sh first"; exit 1; }
rm -rf "$again"
begin=$SECONDS
QUARRICK_PACKAGE_WORK=$again/work QUARRICK_DIST=$again/dist scripts/package.sh --reuse-windows > "$again.log" 2>&1 \
    || { tail -30 "$again.log"; echo "FAIL: the second package.sh run failed"; exit 1; }
echo "second build of the release files: $((SECONDS - begin)) s"
status=0
while read -r sum name; do
    name=${name#\*}
    if [ "$(sha256sum < "$again/dist/$name" | cut -d' ' -f1)" = "$sum" ]; then
        echo "ok: $name is the same, byte for byte"
    else
        echo "FAIL: $name differs between the two builds"
        status=1
    fi
done < dist/SHA256SUMS
[ $status = 0 ] && rm -rf "$again" "$again.log"
exit $status
