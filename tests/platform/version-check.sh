#!/usr/bin/env bash
# Every reader of the version agrees with project() in CMakeLists.txt, the one place that holds it:
# the programs' --version, the LV2 metadata, and, when they are there, the Windows module's version
# resource (build-windows/) and the release files (dist/: names, the .deb's control file, the
# installer's version resource).
# Usage: version-check.sh BUILD_DIR [WINDOWS_BUILD_DIR] [DIST_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1 windows=${2:-} dist=${3:-}
fail() { echo "FAIL: $*"; exit 1; }

version=$(sed -n 's/^project(QuarrickSpace VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] || fail "no x.y.z version in CMakeLists.txt's project()"
minor=${BASH_REMATCH[2]} micro=${BASH_REMATCH[3]}
echo "project() version: $version"

artefacts=$build/QuarrickSpace_artefacts/Release
for program in "$build/tools/quarrick-render" "$artefacts/Standalone/quarrick-space"; do
    said=$("$program" --version)
    [ "$said" = "$(basename "$program") (Quarrick Space) $version" ] || fail "$(basename "$program") --version says \"$said\""
done
echo "ok: quarrick-render --version and quarrick-space --version"

dsp="$artefacts/LV2/Quarrick Space.lv2/dsp.ttl"
grep -q "doap:revision \"$version\"" "$dsp" || fail "the LV2 metadata has no doap:revision \"$version\""
grep -q "lv2:minorVersion $minor ;" "$dsp" && grep -q "lv2:microVersion $micro " "$dsp" \
    || fail "the LV2 metadata's minor and micro versions are not $minor and $micro"
echo "ok: LV2 doap:revision $version, lv2:minorVersion $minor, lv2:microVersion $micro"

# resource_version FILE: the ProductVersion and FileVersion strings of a PE file's version resource.
resource_version() {
    local exe=$1 key
    for key in ProductVersion FileVersion; do
        strings -el "$exe" | grep -A1 -x "$key" | sed -n 2p | grep -qx "$version" \
            || fail "$(basename "$exe"): version resource $key is not $version"
    done
}

if [ -n "$windows" ]; then
    dll="$windows/plugin/QuarrickSpace_artefacts/Release/VST3/Quarrick Space.vst3/Contents/x86_64-win/Quarrick Space.vst3"
    [ -f "$dll" ] || fail "no Windows module at $dll"
    resource_version "$dll"
    echo "ok: the Windows module's version resource"
fi

if [ -n "$dist" ]; then
    for name in "QuarrickSpace-$version-windows-x64-setup.exe" "QuarrickSpace-$version-windows-x64.zip" \
                "quarrick-space_${version}_amd64.deb" "quarrick-space-$version-linux-x86_64.tar.gz"; do
        [ -f "$dist/$name" ] || fail "no $name in $dist"
    done
    [ "$(dpkg-deb -f "$dist/quarrick-space_${version}_amd64.deb" Version)" = "$version" ] || fail "the .deb's Version"
    resource_version "$dist/QuarrickSpace-$version-windows-x64-setup.exe"
    unzip -p "$dist/QuarrickSpace-$version-windows-x64.zip" INSTALL.txt | grep -q "Quarrick Space $version " \
        || fail "the zip's INSTALL.txt names another version"
    tar -xzOf "$dist/quarrick-space-$version-linux-x86_64.tar.gz" "quarrick-space-$version-linux-x86_64/README.txt" \
        | grep -q "Quarrick Space $version " || fail "the tarball's README.txt names another version"
    echo "ok: the release files' names, the .deb's Version, the installer's version resource"
fi
echo "every version reader says $version"
