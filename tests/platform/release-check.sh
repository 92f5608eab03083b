#!/usr/bin/env bash
# Proves the release files in dist/ (scripts/package.sh) the way they are used:
#   windows   in a fresh Wine prefix: the installer with /S, our VST3 host loading the plug-in from
#             C:\Program Files\Common Files\VST3 and rendering, the uninstall entry, an upgrade over
#             a throwaway older version with one extra file, the uninstaller leaving nothing
#   deb       apt-get install of the .deb (as root; it changes the machine, and puts everything back
#             even when a check fails), lintian, lv2ls and our host tests on /usr/lib/vst3 and
#             /usr/lib/lv2, the man page and --version, then apt-get purge leaving nothing
#   tarball   install.sh into a scratch HOME and into a prefix, the host tests on both formats
#             there, uninstall.sh leaving nothing
# Usage: release-check.sh windows|deb|tarball|all
# Needs the builds of scripts/build.sh (the host tests) and scripts/windows.sh (its Windows host
# and the Linux reference render) and build-package/ of the same scripts/package.sh run.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
dist=$root/dist
work=$root/build-package
version=$(sed -n 's/^project(QuarrickSpace VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
host_tests=$root/build/tests/host/quarrick_host_tests_artefacts/Release/quarrick_host_tests
host_filter='Vst3Host.*:Lv2Host.*:Lv2Bundle.*'
lv2_uri=https://quarrick.audio/plugins/space

# Cleanups run in reverse order when the script ends, however it ends, and after each part.
cleanups=()
at_exit() { cleanups+=("$1"); }
finish() {
    local i
    for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}" || true; done
    cleanups=()
}
trap finish EXIT

step() { printf '\n== [%4ds] release check: %s\n' "$SECONDS" "$*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }
[ -f "$dist/SHA256SUMS" ] || fail "no release files in dist/: run scripts/package.sh first"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "dist/ does not match its SHA256SUMS"
ok "the files in dist/ match SHA256SUMS"

# host_tests VST3_BUNDLE LV2_BUNDLE: our host tests on bundles outside the build, with a HOME of
# their own so that nothing in a home folder can answer.
host_tests() {
    [ -x "$host_tests" ] || fail "no host tests at $host_tests: run scripts/build.sh first"
    local home
    home=$(mktemp -d)
    HOME=$home QUARRICK_VST3_BUNDLE=$1 QUARRICK_LV2_BUNDLE=$2 LV2_PATH=$(dirname "$2") \
        "$host_tests" --gtest_filter="$host_filter" --gtest_brief=1 > "$home.log" 2>&1 \
        || { cat "$home.log"; rm -rf "$home" "$home.log"; fail "the host tests failed on $1 and $2"; }
    ok "host tests on $1 and $2: $(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$home.log" | head -1)"
    rm -rf "$home" "$home.log"
}

# --- Windows under Wine ------------------------------------------------------------------------
windows() {
    step "the Windows installer under Wine"
    local setup=$dist/QuarrickSpace-$version-windows-x64-setup.exe
    local host_exe=$root/build-windows/host/quarrick-vst3-check_artefacts/Release/quarrick-vst3-check.exe
    local reference=$root/build-windows/linux-render.f32
    [ -f "$setup" ] || fail "no $setup"
    [ -f "$host_exe" ] && [ -f "$reference" ] || fail "no Windows host or reference render: run scripts/windows.sh first"
    local wine
    wine=$(command -v wine64 || command -v wine || ls /usr/lib/wine/wine64 2> /dev/null) || fail "wine64 not found"
    # Debian's wine64 without its recommends has no wrappers in /usr/bin.
    local server
    server=$(type -P wineserver || echo /usr/lib/wine/wineserver)
    wineserver() { "$server" "$@"; }
    local scratch
    scratch=$(mktemp -d)
    export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
    at_exit "wineserver -k 2> /dev/null; rm -rf '$scratch'"
    run() { timeout -k 10 300 "$root/tests/xvfb.sh" -s 1280x800x24 "$wine" "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }
    local c=$WINEPREFIX/drive_c
    local vst3="$c/Program Files/Common Files/VST3/Quarrick Space.vst3" app="$c/Program Files/Quarrick Space"
    local key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuarrickSpace'
    # The 64-bit registry view, as Wine stores it once its server has written it out.
    regvalue() { wineserver -w; sed -n '/^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\QuarrickSpace\]/,/^$/p' \
        "$WINEPREFIX/system.reg" | sed -n "s/^\"$1\"=\(.*\)/\1/p"; }
    files() { (cd "$c" && find . -path ./windows -prune -o -path ./users -prune -o -type f -print | sort); }

    run wineboot -i > /dev/null || fail "wineboot failed"
    wineserver -w
    files > "$scratch/before"

    # A throwaway older release with one more file, from the same installer script.
    local nsis=$work/nsis old=$scratch/QuarrickSpace-2.2.9-setup.exe
    [ -f "$nsis/files.nsh" ] || fail "no $nsis/files.nsh: run scripts/package.sh first"
    echo "a file only the older version had" > "$scratch/old-notes.txt"
    cp "$nsis/files.nsh" "$scratch/old-files.nsh"
    printf 'SetOutPath "$COMMONFILES64\\VST3\\Quarrick Space.vst3\\Contents\\Resources"\nFile "%s"\n' \
        "$scratch/old-notes.txt" >> "$scratch/old-files.nsh"
    { echo 'Delete "$COMMONFILES64\VST3\Quarrick Space.vst3\Contents\Resources\old-notes.txt"'
      echo 'RMDir "$COMMONFILES64\VST3\Quarrick Space.vst3\Contents\Resources"'
      cat "$nsis/unfiles.nsh"; } > "$scratch/old-unfiles.nsh"
    makensis -V2 -DVERSION=2.2.9 -DOUTFILE="$old" -DLICENSE_FILE="$work/windows-files/LICENSE.txt" \
        -DFILES="$scratch/old-files.nsh" -DUNFILES="$scratch/old-unfiles.nsh" -DSIZE_KB=1 -DHOMEPAGE=x \
        "$root/scripts/packaging/windows/installer.nsi" > "$scratch/makensis.log" || { cat "$scratch/makensis.log"; fail "makensis"; }

    run "$old" /S || fail "the 2.2.9 installer failed"
    [ -f "$vst3/Contents/Resources/old-notes.txt" ] && [ "$(regvalue DisplayVersion)" = '"2.2.9"' ] \
        || fail "the 2.2.9 installer did not install"
    ok "a throwaway 2.2.9 with an extra file installed"

    local begin=$SECONDS
    run "$setup" /S || fail "the installer failed"
    ok "installer /S took $((SECONDS - begin)) s"
    [ -f "$vst3/Contents/x86_64-win/Quarrick Space.vst3" ] || fail "no module in C:\\Program Files\\Common Files\\VST3"
    [ ! -e "$vst3/Contents/Resources" ] || fail "the upgrade left the older version's files: $(find "$vst3/Contents/Resources")"
    cmp -s "$vst3/Contents/x86_64-win/Quarrick Space.vst3" "$work/windows-files/Quarrick Space.vst3/Contents/x86_64-win/Quarrick Space.vst3" \
        || fail "the installed module is not the one packaged"
    ok "the upgrade over 2.2.9 replaced the bundle whole"
    for pair in DisplayName='"Quarrick Space"' DisplayVersion="\"$version\"" Publisher='"Quarrick"' \
                UninstallString='"\"C:\\Program Files\\Quarrick Space\\uninstall.exe\""' NoModify=dword:00000001; do
        [ "$(regvalue "${pair%%=*}")" = "${pair#*=}" ] || fail "uninstall entry ${pair%%=*} is $(regvalue "${pair%%=*}"), not ${pair#*=}"
    done
    local size
    size=$(regvalue EstimatedSize | sed 's/dword://')
    [ -n "$size" ] && [ $((16#$size)) -gt 1000 ] || fail "uninstall entry EstimatedSize $size"
    grep -q 'Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\QuarrickSpace' "$WINEPREFIX/system.reg" \
        && fail "the uninstall entry is in the 32-bit registry view"
    run reg query "$key" /reg:64 | grep -q "DisplayVersion.*$version" || fail "reg query does not show the entry"
    ok "Add/Remove Programs entry in the 64-bit view: Quarrick Space $version by Quarrick, $((16#$size)) KB"
    for exe in "$setup" "$app/uninstall.exe"; do
        [ "$(strings -el "$exe" | grep -A1 -x ProductVersion | sed -n 2p)" = "$version" ] || fail "$(basename "$exe") has no version resource $version"
    done
    ok "installer and uninstaller carry version $version"

    cp "$reference" "$scratch/linux-render.f32"
    (cd "$scratch" && run "$host_exe" 'C:\Program Files\Common Files\VST3\Quarrick Space.vst3\Contents\x86_64-win\Quarrick Space.vst3' \
        --compare linux-render.f32 --expect-effect --editor > "$scratch/host.log") || { cat "$scratch/host.log"; fail "the host check on the installed plug-in failed"; }
    grep -E 'matches the reference|tail after' "$scratch/host.log"
    ok "our Windows host loaded the installed plug-in from C:\\Program Files\\Common Files\\VST3 and rendered it"

    # A copy of the uninstaller, run with _?=, does the work before it returns. NSIS reads _?= only
    # unquoted, so cmd passes the command line on as it is.
    cp "$app/uninstall.exe" "$c/uninstall-copy.exe"
    begin=$SECONDS
    run cmd /c 'C:\uninstall-copy.exe /S _?=C:\Program Files\Quarrick Space' || fail "the uninstaller failed"
    rm "$c/uninstall-copy.exe"
    ok "uninstaller /S took $((SECONDS - begin)) s"
    wineserver -w
    grep -q 'Uninstall\\\\QuarrickSpace\]' "$WINEPREFIX/system.reg" && fail "the uninstall key is still there"
    [ ! -e "$vst3" ] && [ ! -e "$app" ] || fail "the uninstaller left $(find "$vst3" "$app" 2> /dev/null)"
    files > "$scratch/after"
    diff "$scratch/before" "$scratch/after" > "$scratch/diff" || { cat "$scratch/diff"; fail "files left after uninstalling"; }
    ok "the uninstaller left no file and no registry key"
}

# --- The Debian package ------------------------------------------------------------------------
deb() {
    step "the Debian package"
    local deb=$dist/quarrick-space_${version}_amd64.deb
    [ -f "$deb" ] || fail "no $deb"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is $(dpkg-deb -f "$deb" Version)"
    echo "Depends: $(dpkg-deb -f "$deb" Depends)"
    echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"
    if command -v lintian > /dev/null; then
        lintian --fail-on error,warning --pedantic -I -E "$deb" 2>&1 | grep -v '^running with root' || true
        lintian --fail-on error,warning "$deb" > /dev/null 2>&1 || fail "lintian reports errors or warnings"
        ok "lintian: no errors, no warnings"
    fi
    [ "$(id -u)" = 0 ] || { echo "skip: installing the package needs root"; return 0; }
    dpkg-query -W quarrick-space > /dev/null 2>&1 && fail "quarrick-space is installed already; the check would remove it"

    local scratch
    scratch=$(mktemp -d)
    dpkg-query -W -f '${Package}\n' | sort > "$scratch/before"
    # Whatever happens, the machine ends as it was: the package and what it pulled in go again.
    restore() {
        local scratch=$1 extra
        dpkg-query -W -f '${Package}\n' | sort > "$scratch/after"
        extra=$(comm -13 "$scratch/before" "$scratch/after")
        if [ -n "$extra" ]; then
            echo "removing again: $(echo $extra)"
            apt-get -o DPkg::Lock::Timeout=600 purge -y -qq $extra > /dev/null 2>&1 || true
        fi
        rm -rf "$scratch"
    }
    at_exit "restore '$scratch'"
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "$deb" > "$scratch/apt.log" 2>&1 \
        || { cat "$scratch/apt.log"; fail "apt-get install ./$(basename "$deb") failed"; }
    ok "apt-get installed $(basename "$deb")$(comm -13 "$scratch/before" <(dpkg-query -W -f '${Package}\n' | sort) | grep -v '^quarrick-space$' | sed 's/^/ +/' | tr '\n' ' ')"
    dpkg -L quarrick-space | sort > "$scratch/files"

    local home
    home=$(mktemp -d)
    HOME=$home LV2_PATH=/usr/lib/lv2 lv2ls | grep -x "$lv2_uri" > /dev/null || fail "lv2ls does not list $lv2_uri from /usr/lib/lv2"
    ok "lv2ls lists $lv2_uri"
    rmdir "$home"
    host_tests "/usr/lib/vst3/Quarrick Space.vst3" "/usr/lib/lv2/Quarrick Space.lv2"
    [ "$(quarrick-render --version)" = "quarrick-render (Quarrick Space) $version" ] || fail "quarrick-render --version: $(quarrick-render --version)"
    [ "$(quarrick-space --version)" = "quarrick-space (Quarrick Space) $version" ] || fail "quarrick-space --version: $(quarrick-space --version)"
    ok "quarrick-render and quarrick-space --version: $version"
    if grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
        echo "skip: dpkg here leaves out man pages (/etc/dpkg/dpkg.cfg.d), as minimal container images do"
    else
        local page
        page=$(MANPAGER="cat" man quarrick-render 2> /dev/null) && grep -q -- '--save-preset' <<< "$page" \
            || fail "man quarrick-render shows no page"
        page=$(MANPAGER="cat" man quarrick-space 2> /dev/null) && grep -q -- '--list-devices' <<< "$page" \
            || fail "man quarrick-space shows no page"
        ok "man quarrick-render and man quarrick-space"
    fi
    grep -qx 'Exec="/usr/bin/quarrick-space"' /usr/share/applications/quarrick-space.desktop || fail "the menu entry runs something else"

    apt-get -o DPkg::Lock::Timeout=600 purge -y -qq quarrick-space > "$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt-get purge failed"; }
    local left=""
    while read -r path; do
        [ "$path" = /. ] && continue
        if [ -d "$path" ]; then
            # Folders shared with other packages stay; ours must be gone.
            case $path in *"Quarrick Space"*|*quarrick-space*) left+=" $path" ;; esac
        elif [ -e "$path" ] || [ -L "$path" ]; then
            left+=" $path"
        fi
    done < "$scratch/files"
    [ -z "$left" ] || fail "apt-get purge left$left"
    ok "apt-get purge removed all $(grep -c . "$scratch/files") paths"
}

# --- The Linux tarball ------------------------------------------------------------------------
tarball() {
    step "the Linux tarball"
    local name=quarrick-space-$version-linux-x86_64
    local archive=$dist/$name.tar.gz
    [ -f "$archive" ] || fail "no $archive"
    local scratch
    scratch=$(mktemp -d)
    at_exit "rm -rf '$scratch'"
    tar -C "$scratch" -xzf "$archive"
    grep -q "glibc [0-9.]* or newer" "$scratch/$name/README.txt" || fail "README.txt names no glibc"

    local home=$scratch/home
    mkdir -p "$home"
    HOME=$home "$scratch/$name/install.sh" > "$scratch/install.log" || { cat "$scratch/install.log"; fail "install.sh failed"; }
    [ -f "$home/.local/bin/quarrick-render" ] && [ -f "$home/.local/share/man/man1/quarrick-render.1.gz" ] \
        || fail "install.sh did not install the programs and man pages into ~/.local"
    grep -qx "Exec=\"$home/.local/bin/quarrick-space\"" "$home/.local/share/applications/quarrick-space.desktop" \
        || fail "the menu entry runs $(grep ^Exec= "$home/.local/share/applications/quarrick-space.desktop")"
    [ "$("$home/.local/bin/quarrick-render" --version)" = "quarrick-render (Quarrick Space) $version" ] || fail "quarrick-render --version"
    HOME=$home LV2_PATH=$home/.lv2 lv2ls | grep -x "$lv2_uri" > /dev/null || fail "lv2ls does not list the plug-in in ~/.lv2"
    host_tests "$home/.vst3/Quarrick Space.vst3" "$home/.lv2/Quarrick Space.lv2"
    HOME=$home "$scratch/$name/install.sh" > /dev/null || fail "install.sh over an installed copy failed"
    HOME=$home "$scratch/$name/uninstall.sh" > /dev/null || fail "uninstall.sh failed"
    [ -z "$(find "$home" -mindepth 1)" ] || fail "uninstall.sh left $(find "$home" -mindepth 1)"
    ok "install.sh into ~/.vst3, ~/.lv2, ~/.local; uninstall.sh left nothing"

    local prefix=$scratch/opt
    "$scratch/$name/install.sh" --prefix "$prefix" > /dev/null || fail "install.sh --prefix failed"
    [ -f "$prefix/lib/vst3/Quarrick Space.vst3/Contents/x86_64-linux/Quarrick Space.so" ] \
        && [ -f "$prefix/lib/lv2/Quarrick Space.lv2/manifest.ttl" ] && [ -x "$prefix/bin/quarrick-space" ] \
        || fail "install.sh --prefix did not use the system layout"
    "$scratch/$name/uninstall.sh" --prefix "$prefix" > /dev/null || fail "uninstall.sh --prefix failed"
    [ -z "$(find "$prefix" -mindepth 1)" ] || fail "uninstall.sh --prefix left $(find "$prefix" -mindepth 1)"
    ok "install.sh --prefix and uninstall.sh --prefix"
}

case "${1:-all}" in
    windows) windows ;;
    deb) deb ;;
    tarball) tarball ;;
    all) tarball; finish; deb; finish; windows ;;
    *) echo "usage: release-check.sh windows|deb|tarball|all" >&2; exit 2 ;;
esac
echo "release check passed"
