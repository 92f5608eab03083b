#!/usr/bin/env bash
# Cross-builds "Quarrick Space.vst3" for 64-bit Windows with mingw-w64, checks the DLL, and proves it
# under Wine: our own small VST3 host loads the module, checks what a DAW sees and renders a fixed
# input that must match the Linux build's render.
#   scripts/windows.sh            everything (about 10 minutes on 2 cores the first time)
#   scripts/windows.sh --build    only the bundle: build-windows/plugin/.../VST3/Quarrick Space.vst3
# JOBS=N limits parallel compiles; QUARRICK_WINDOWS_BUILD moves the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${QUARRICK_WINDOWS_BUILD:-$root/build-windows}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
deps=$out/deps/prefix
triple=x86_64-w64-mingw32
mode=${1:-all}

step() { printf '\n== [%4ds] %s\n' "$SECONDS" "$*"; }
die() { echo "windows.sh: $*" >&2; exit 1; }

for tool in $triple-g++-posix $triple-objdump $triple-windres dpkg-source cmake ninja; do
    command -v "$tool" > /dev/null || die "$tool not found: run scripts/setup.sh --tests (packages in .ci/test-packages.txt)"
done

# --- Static mingw builds of libpng and libjpeg-turbo from Debian's own sources ---------------------
build_deps() {
    [ -f "$deps/lib/libpng16.a" ] && [ -f "$deps/lib/libjpeg.a" ] && return 0
    step "fetching Debian's libpng and libjpeg-turbo sources"
    local work=$out/deps/src apt=$out/deps/apt
    rm -rf "$work" "$apt"
    mkdir -p "$work" "$apt/lists/partial" "$apt/parts" "$apt/cache"
    # A private source list, so the machine's apt configuration stays as it is.
    cat > "$apt/parts/debian-src.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    : > "$apt/none.list"
    local opts=(-o "Dir::Etc::SourceList=$apt/none.list" -o "Dir::Etc::SourceParts=$apt/parts"
                -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root")
    apt-get -qq "${opts[@]}" update
    (cd "$work" && apt-get -qq "${opts[@]}" source --download-only libpng1.6 libjpeg-turbo > /dev/null)
    (cd "$work" && dpkg-source -x --no-check libpng1.6_*.dsc png > /dev/null \
                && dpkg-source -x --no-check libjpeg-turbo_*.dsc jpeg > /dev/null)

    step "building static libpng and libjpeg-turbo for Windows"
    cmake -S "$work/png" -B "$work/png-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$deps" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON \
        -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DZLIB_USE_STATIC_LIBS=ON > "$work/png-configure.log"
    cmake --build "$work/png-build" --parallel "$jobs" > "$work/png-build.log"
    cmake --install "$work/png-build" > /dev/null

    # No SIMD: it needs nasm, and GCC's Win64 stack alignment makes AVX code unsafe anyway.
    cmake -Wno-dev -S "$work/jpeg" -B "$work/jpeg-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$deps" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF > "$work/jpeg-configure.log"
    cmake --build "$work/jpeg-build" --parallel "$jobs" --target jpeg-static > "$work/jpeg-build.log"
    mkdir -p "$deps/lib" "$deps/include"
    cp "$work/jpeg-build/libjpeg.a" "$deps/lib/"
    cp "$work/jpeg/jpeglib.h" "$work/jpeg/jmorecfg.h" "$work/jpeg/jerror.h" "$work/jpeg-build/jconfig.h" "$deps/include/"
    # JUCE compiles jpeglib.h with JPEG_INTERNALS (so it wants jpegint.h) inside a namespace, where the
    # guard against windows.h's own "boolean" would leave the namespace without one.
    cp "$work/jpeg/jpegint.h" "$deps/include/"
    sed -i 's/^#ifndef __RPCNDR_H__.*$/#if 1/' "$deps/include/jconfig.h"
    grep -q '^typedef unsigned char boolean;' "$deps/include/jconfig.h" || die "unexpected jconfig.h layout"
}

build_deps

# --- The plug-in and our host, cross-built -------------------------------------------------------
cross=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUARRICK_WINDOWS_DEPS="$deps")
step "building Quarrick Space.vst3 for Windows x64"
cmake -S "$root" -B "$out/plugin" "${cross[@]}" -DQUARRICK_BUILD_TESTS=OFF -DQUARRICK_BUILD_TOOLS=OFF \
    > "$out/plugin-configure.log" 2>&1 || { tail -20 "$out/plugin-configure.log"; die "configuring the Windows build failed"; }
cmake --build "$out/plugin" --parallel "$jobs" --target QuarrickSpace_VST3 > "$out/plugin-build.log" 2>&1 \
    || { tail -40 "$out/plugin-build.log"; die "the Windows build failed (log: $out/plugin-build.log)"; }
bundle="$out/plugin/QuarrickSpace_artefacts/Release/VST3/Quarrick Space.vst3"
dll="$bundle/Contents/x86_64-win/Quarrick Space.vst3"
[ -f "$dll" ] || die "no module at $dll"

step "checking the module's imports and exports"
# Only DLLs every Windows has: a libstdc++, libgcc, winpthread, zlib or libpng DLL would be missing there.
system_dlls=" advapi32 comctl32 comdlg32 crypt32 d2d1 dwmapi dwrite dxgi gdi32 imm32 kernel32 msvcrt ole32 "
system_dlls+="oleaut32 opengl32 rpcrt4 setupapi shell32 shlwapi user32 uxtheme version winhttp wininet winmm ws2_32 wsock32 "
imports=$($triple-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sed 's/\.dll$//')
for name in $imports; do
    case $system_dlls in
        *" $name "*) ;;
        *) die "the module imports $name.dll, which is not part of Windows" ;;
    esac
done
exports=$($triple-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
for symbol in GetPluginFactory InitDll ExitDll; do
    grep -qw "$symbol" <<< "$exports" || die "the module does not export $symbol"
done
echo "imports only system DLLs: $(echo $imports)"
echo "exports GetPluginFactory, InitDll, ExitDll; $(du -h "$dll" | cut -f1) module"

step "checking the AVX2 kernels for aligned vector moves"
# The Win64 stack is 16-byte aligned: a wide value spilled there must be moved unaligned.
avx2_objects=$(find "$out/plugin" -name '*Avx2.cpp.o*')
[ -n "$avx2_objects" ] || die "the module has no AVX2 kernels"
aligned=$($triple-objdump -d $avx2_objects | grep -E $'\t(vmovap[sd]|vmovdqa(32|64)?|vmovntp[sd]|vmovntdq) ' || true)
[ -z "$aligned" ] || { echo "$aligned" | head; die "the AVX2 kernels move vectors aligned"; }
echo "$(echo $avx2_objects | wc -w) AVX2 kernel objects, $($triple-objdump -d $avx2_objects | grep -c ymm) instructions on ymm registers, none aligned"

[ "$mode" = --build ] && { echo "bundle: $bundle"; exit 0; }

step "building our VST3 host for Windows"
cmake -S "$root/tests/platform/vst3-check" -B "$out/host" "${cross[@]}" > "$out/host-configure.log" 2>&1 \
    || { tail -20 "$out/host-configure.log"; die "configuring the Windows host failed"; }
cmake --build "$out/host" --parallel "$jobs" > "$out/host-build.log" 2>&1 \
    || { tail -40 "$out/host-build.log"; die "the Windows host failed to build"; }
host_exe="$out/host/quarrick-vst3-check_artefacts/Release/quarrick-vst3-check.exe"

# --- The Linux reference: the same host source and the same plug-in source, built natively --------
step "building the Linux reference (plug-in and host)"
linux_build=$root/build
if [ ! -f "$linux_build/build.ninja" ]; then
    linux_build=$out/linux
    cmake -S "$root" -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQUARRICK_BUILD_TESTS=OFF -DQUARRICK_BUILD_TOOLS=OFF > "$out/linux-configure.log"
fi
cmake --build "$linux_build" --parallel "$jobs" --target QuarrickSpace_VST3 > "$out/linux-build.log" 2>&1 \
    || { tail -40 "$out/linux-build.log"; die "the Linux build failed"; }
cmake -S "$root/tests/platform/vst3-check" -B "$out/host-linux" -G Ninja -DCMAKE_BUILD_TYPE=Release > "$out/host-linux-configure.log"
cmake --build "$out/host-linux" --parallel "$jobs" > "$out/host-linux-build.log" 2>&1 \
    || { tail -40 "$out/host-linux-build.log"; die "the Linux host failed to build"; }
# Both kernels give the same samples: the Windows module must match the Linux SSE2 render on each.
QUARRICK_NO_AVX2=1 "$out/host-linux/quarrick-vst3-check_artefacts/Release/quarrick-vst3-check" \
    "$linux_build/QuarrickSpace_artefacts/Release/VST3/Quarrick Space.vst3" --write "$out/linux-render.f32" \
    > "$out/linux-check.log" || { cat "$out/linux-check.log"; die "the Linux build fails its own checks"; }

# --- Under Wine ---------------------------------------------------------------------------------
step "loading the module under Wine"
# Debian's wine64 without its recommends has no wrapper in /usr/bin.
wine=$(command -v wine64 || command -v wine || ls /usr/lib/wine/wine64 2> /dev/null) \
    || die "wine64 not found: run scripts/setup.sh --tests"
export WINEPREFIX=$out/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
rm -rf "$WINEPREFIX"
cp "$out/linux-render.f32" "$out/host/linux-render.f32"
run_wine() { timeout -k 10 300 "$root/tests/xvfb.sh" -s 1280x800x24 "$wine" "$@"; }
cd "$out/host"
set +e
for kernels in avx2 sse2; do
    echo "-- under Wine on the $kernels kernels"
    if [ $kernels = sse2 ]; then export QUARRICK_NO_AVX2=1; else unset QUARRICK_NO_AVX2; fi
    run_wine "$host_exe" "$dll" --compare linux-render.f32 --editor ${QUARRICK_EXPECT_EFFECT:+--expect-effect} 2>&1 \
        | tr -d '\r' | tee "$out/wine-check-$kernels.log"
    status=${PIPESTATUS[0]}
    [ "$status" = 0 ] || break
done
unset QUARRICK_NO_AVX2
set -e
cd "$root"
[ "$status" = 0 ] || die "the Wine check on the $kernels kernels failed (status $status, log: $out/wine-check-$kernels.log)"
step "Windows bundle built and checked: $bundle"
