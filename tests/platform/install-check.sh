#!/usr/bin/env bash
# `cmake --install` in the three forms users and packagers type, each checked for the tree hosts and
# desktops expect and then uninstalled again:
#   1. the configured prefix (the user's home unless configured otherwise), into a scratch DESTDIR,
#      removed by the uninstall target;
#   2. --prefix FOLDER, no DESTDIR: everything inside FOLDER;
#   3. --prefix /usr into a scratch DESTDIR, as a package build does.
# Usage: install-check.sh BUILD_DIR CONFIGURED_PREFIX USER_PREFIX
set -euo pipefail
build=$1 configured=$2 userPrefix=$3

scratch=$(mktemp -d)
# cmake --install rewrites the build's install manifest; keep the one of a real install.
manifest="$build/install_manifest.txt"
[ -f "$manifest" ] && cp "$manifest" "$scratch.manifest"
cleanup() {
    rm -rf "$scratch"
    if [ -f "$scratch.manifest" ]; then mv "$scratch.manifest" "$manifest"; else rm -f "$manifest"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# check ROOT PREFIX LAYOUT: the tree under ROOT (DESTDIR or empty) for an install into PREFIX.
check() {
    local root=$1 prefix=$2 layout=$3 vst3 lv2 bin data
    if [ "$layout" = user ]; then
        vst3=.vst3 lv2=.lv2 bin=.local/bin data=.local/share
    else
        vst3=lib/vst3 lv2=lib/lv2 bin=bin data=share
    fi
    local base="$root$prefix"
    local bundle="$base/$vst3/Quarrick Space.vst3" lv2b="$base/$lv2/Quarrick Space.lv2"
    [ -f "$bundle/Contents/x86_64-linux/Quarrick Space.so" ] || fail "$layout: VST3 module missing in $bundle"
    for f in manifest.ttl dsp.ttl ui.ttl "libQuarrick Space.so"; do
        [ -f "$lv2b/$f" ] || fail "$layout: LV2 bundle lacks $f"
    done
    grep -q 'lv2:binary <libQuarrick%20Space.so>' "$lv2b/manifest.ttl" || fail "manifest.ttl does not name the binary"
    for p in quarrick-space quarrick-render; do
        [ -x "$base/$bin/$p" ] || fail "$layout: $p missing or not executable in $base/$bin"
    done
    local desktop="$base/$data/applications/quarrick-space.desktop"
    [ -f "$desktop" ] || fail "$layout: no menu entry $desktop"
    grep -qx "Exec=\"$prefix/$bin/quarrick-space\"" "$desktop" || fail "$layout: the menu entry runs $(grep ^Exec= "$desktop")"
    grep -qx "Icon=quarrick-space" "$desktop" || fail "$layout: the menu entry has no icon"
    [ -f "$base/$data/icons/hicolor/scalable/apps/quarrick-space.svg" ] || fail "$layout: no icon"
    [ -f "$base/$data/man/man1/quarrick-render.1" ] || fail "$layout: no man page for quarrick-render"
    # Installed modules must load from their new place: nothing may point back into the build tree.
    for so in "$bundle/Contents/x86_64-linux/Quarrick Space.so" "$lv2b/libQuarrick Space.so"; do
        if readelf -d "$so" | grep -E 'RPATH|RUNPATH' | grep -q "$build"; then
            fail "$so carries an rpath into the build tree"
        fi
    done
    echo "ok: $layout install into $prefix${root:+ (DESTDIR $root)}: $vst3, $lv2, $bin, $data"
}

# empty FOLDER: nothing but folders is left.
empty() {
    local left
    left=$(find "$1" -not -type d)
    [ -z "$left" ] || fail "uninstall left files behind: $left"
    find "$1" -name 'Quarrick Space.vst3' -o -name 'Quarrick Space.lv2' | grep -q . && fail "uninstall left the bundle folders"
    return 0
}

layoutOf() {
    [ "$(realpath -m "$1")" = "$(realpath -m "$userPrefix")" ] && [ -n "$userPrefix" ] && echo user || echo system
}

install() {
    "$@" > "$scratch/log" 2>&1 || { cat "$scratch/log"; fail "$*"; }
}

# 1. As configured, with DESTDIR; the uninstall target removes it.
dest=$scratch/dest1
install env DESTDIR="$dest" cmake --install "$build"
check "$dest" "$configured" "$(layoutOf "$configured")"
install env DESTDIR="$dest" cmake --build "$build" --target uninstall
empty "$dest"

# 2. Into a folder given at install time.
folder=$scratch/folder
install cmake --install "$build" --prefix "$folder"
check "" "$folder" system
install cmake -DMANIFEST="$manifest" -P "$(dirname "$0")/../../cmake/Uninstall.cmake"
empty "$folder"

# 3. A system install as a package build does it.
dest=$scratch/dest3
install env DESTDIR="$dest" cmake --install "$build" --prefix /usr
check "$dest" /usr system
install env DESTDIR="$dest" cmake -DMANIFEST="$manifest" -P "$(dirname "$0")/../../cmake/Uninstall.cmake"
empty "$dest"
echo "install check passed"
