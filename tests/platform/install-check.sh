#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR, checks the tree a host expects, then uninstalls.
# Usage: install-check.sh BUILD_DIR PREFIX VST3_DIR LV2_DIR BIN_DIR [PROGRAM...]
set -euo pipefail
build=$1 prefix=$2
under_prefix() { case $1 in /*) echo "$1" ;; *) echo "$prefix/$1" ;; esac; }
vst3=$(under_prefix "$3") lv2=$(under_prefix "$4") bin=$(under_prefix "$5")
shift 5
programs=("Quarrick Space" "$@")

dest=$(mktemp -d)
# cmake --install rewrites the build's install manifest; keep the one of a real install.
manifest="$build/install_manifest.txt"
[ -f "$manifest" ] && cp "$manifest" "$dest.manifest"
cleanup() {
    rm -rf "$dest"
    if [ -f "$dest.manifest" ]; then mv "$dest.manifest" "$manifest"; else rm -f "$manifest"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR=$dest cmake --install "$build" > "$dest.log" || { cat "$dest.log"; fail "cmake --install"; }
rm -f "$dest.log"

bundle="$dest$vst3/Quarrick Space.vst3"
[ -f "$bundle/Contents/x86_64-linux/Quarrick Space.so" ] || fail "VST3 module missing in $bundle"
lv2b="$dest$lv2/Quarrick Space.lv2"
for f in manifest.ttl dsp.ttl ui.ttl "libQuarrick Space.so"; do
    [ -f "$lv2b/$f" ] || fail "LV2 bundle lacks $f"
done
grep -q 'lv2:binary <libQuarrick%20Space.so>' "$lv2b/manifest.ttl" || fail "manifest.ttl does not name the binary"
for p in "${programs[@]}"; do
    [ -x "$dest$bin/$p" ] || fail "$p missing or not executable in $bin"
done

# Installed modules must load from their new place: nothing may point back into the build tree.
for so in "$bundle/Contents/x86_64-linux/Quarrick Space.so" "$lv2b/libQuarrick Space.so"; do
    if readelf -d "$so" | grep -E 'RPATH|RUNPATH' | grep -q "$build"; then
        fail "$so carries an rpath into the build tree"
    fi
done

DESTDIR=$dest cmake -DMANIFEST="$manifest" -P "$(dirname "$0")/../../cmake/Uninstall.cmake" > /dev/null \
    || fail "uninstall"
left=$(find "$dest" -type f)
[ -z "$left" ] || fail "uninstall left files behind: $left"
[ ! -e "$bundle" ] && [ ! -e "$lv2b" ] || fail "uninstall left the bundle folders"
echo "install tree OK: $vst3, $lv2, $bin"
