#!/usr/bin/env bash
# Builds every release file of the checked-out commit into dist/:
#   QuarrickSpace-<version>-windows-x64-setup.exe   the Windows installer (NSIS)
#   QuarrickSpace-<version>-windows-x64.zip          the Windows bundle, to copy by hand
#   quarrick-space_<version>_amd64.deb               the Debian package
#   quarrick-space-<version>-linux-x86_64.tar.gz     the Linux bundles and programs, with install.sh
#   SHA256SUMS
# The sources come from `git archive` of HEAD, built in fresh folders under build-package/.
#   scripts/package.sh                 everything from scratch (the Windows part as scripts/windows.sh --build)
#   scripts/package.sh --reuse-builds  take the bundles from build/ and build-windows/plugin when the
#                                      worktree is clean (CI, after its earlier stages built that commit)
#   scripts/package.sh --reuse-windows only the Windows bundle from build-windows/plugin
# The .deb and the tarball are the same bytes whenever they are built from the same commit.
# JOBS=N limits parallel compiles; QUARRICK_PACKAGE_WORK moves build-package/, QUARRICK_DIST dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$(realpath -m "${QUARRICK_PACKAGE_WORK:-$root/build-package}")
dist=$(realpath -m "${QUARRICK_DIST:-$root/dist}")
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
reuse=0 reuse_windows=0
case "${1:-}" in
    "") ;;
    --reuse-builds) reuse=1 reuse_windows=1 ;;
    --reuse-windows) reuse_windows=1 ;;
    *) echo "usage: scripts/package.sh [--reuse-builds | --reuse-windows]" >&2; exit 2 ;;
esac

step() { printf '\n== [%4ds] %s\n' "$SECONDS" "$*"; }
die() { echo "package.sh: $*" >&2; exit 1; }
for tool in git cmake ninja makensis dpkg-deb dpkg-shlibdeps help2man zip strip gzip sha256sum; do
    command -v "$tool" > /dev/null || die "$tool not found: run scripts/setup.sh --tests (packages in .ci/test-packages.txt)"
done

version=$(sed -n 's/^project(QuarrickSpace VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "no x.y.z version in CMakeLists.txt's project()"
commit=$(git rev-parse HEAD)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct HEAD)}
export TZ=UTC LC_ALL=C.UTF-8
# JUCE compiles __DATE__ and __TIME__ in (SOURCE_DATE_EPOCH fixes them): a ccache that ignores
# them would hand out objects of another time.
[ -z "${CCACHE_SLOPPINESS:-}" ] || export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS//time_macros/}
umask 022
echo "Quarrick Space $version from $commit (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"

if [ $reuse_windows = 1 ] && [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    die "$1 needs a clean worktree: the builds it takes must be of the commit"
fi
rm -rf "$work"
mkdir -p "$work" "$dist"
rm -f "$dist"/QuarrickSpace-* "$dist"/quarrick-space[-_]* "$dist/SHA256SUMS"
src=$work/src
mkdir -p "$src"
git archive --format=tar HEAD | tar -x -C "$src"
here=$src/scripts/packaging

# --- Linux: build (or bring up to date) and install into a staging tree -----------------------------
linux_targets=(QuarrickSpace_VST3 QuarrickSpace_LV2 QuarrickSpace_Standalone quarrick-render quarrick-render-man)
if [ $reuse = 1 ] && [ -f build/build.ninja ]; then
    linux_build=$root/build
    grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' build/CMakeCache.txt || die "build/ is not a Release build"
    step "bringing build/ up to date"
else
    linux_build=$work/linux
    step "building the Linux plug-ins and programs"
    # The prefix map keeps the build folder's path out of the binaries.
    cmake -S "$src" -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARRICK_BUILD_TESTS=OFF \
        -DCMAKE_C_FLAGS="-ffile-prefix-map=$work=." -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$work=." \
        > "$work/linux-configure.log" || { tail -20 "$work/linux-configure.log"; die "configuring failed"; }
fi
cmake --build "$linux_build" --parallel "$jobs" --target "${linux_targets[@]}" > "$work/linux-build.log" 2>&1 \
    || { tail -40 "$work/linux-build.log"; die "the Linux build failed (log: $work/linux-build.log)"; }

stage=$work/deb
manifest=$linux_build/install_manifest.txt
[ -f "$manifest" ] && cp "$manifest" "$work/install_manifest.saved"
for component in plugins apps; do
    DESTDIR=$stage cmake --install "$linux_build" --prefix /usr --component $component > /dev/null
done
# The install rewrites the build's manifest of a real install: keep that one.
if [ -f "$work/install_manifest.saved" ]; then mv "$work/install_manifest.saved" "$manifest"; else rm -f "$manifest"; fi

usr=$stage/usr
vst3="$usr/lib/vst3/Quarrick Space.vst3"
lv2="$usr/lib/lv2/Quarrick Space.lv2"
[ -f "$vst3/Contents/x86_64-linux/Quarrick Space.so" ] && [ -f "$lv2/manifest.ttl" ] \
    && [ -x "$usr/bin/quarrick-space" ] && [ -x "$usr/bin/quarrick-render" ] || die "the install lacks a bundle or a program"
# As dh_strip does: no symbol tables or compiler notes; shared objects are not programs (0644).
strip --strip-unneeded --remove-section=.comment --remove-section=.note \
    "$vst3/Contents/x86_64-linux/Quarrick Space.so" "$lv2/libQuarrick Space.so"
chmod 0644 "$vst3/Contents/x86_64-linux/Quarrick Space.so" "$lv2/libQuarrick Space.so"
strip --remove-section=.comment --remove-section=.note "$usr/bin/quarrick-space" "$usr/bin/quarrick-render"

# Man pages made again here, so that their dates are the commit's; the Standalone gets one too.
man=$usr/share/man/man1
rm -rf "$man" && mkdir -p "$man"
help2man --no-info --section 1 --name "render audio files through the Quarrick Space effect" \
    --output "$man/quarrick-render.1" "$usr/bin/quarrick-render"
help2man --no-info --section 1 --name "the Quarrick Space effect on live audio (ALSA or JACK)" \
    --output "$man/quarrick-space.1" "$usr/bin/quarrick-space"
gzip -9n "$man"/*.1

# --- The Debian package ----------------------------------------------------------------------------
step "writing the Debian package"
doc=$usr/share/doc/quarrick-space
mkdir -p "$doc"
cp "$here/debian/copyright" "$doc/copyright"
python3 "$here/debian/changelog.py" "$src/CHANGELOG.md" "$version" | gzip -9n > "$doc/changelog.gz"

# dpkg-shlibdeps reads the package's name from a control file of its own.
shlib=$work/shlibdeps
mkdir -p "$shlib/debian"
printf 'Source: quarrick-space\n\nPackage: quarrick-space\nArchitecture: amd64\n' > "$shlib/debian/control"
linked=$(cd "$shlib" && dpkg-shlibdeps -O -e"$usr/bin/quarrick-space" -e"$usr/bin/quarrick-render" \
    -e"$vst3/Contents/x86_64-linux/Quarrick Space.so" -e"$lv2/libQuarrick Space.so" 2> "$work/shlibdeps.log" \
    | sed -n 's/^shlibs:Depends=//p')
[ -n "$linked" ] || { cat "$work/shlibdeps.log"; die "dpkg-shlibdeps found no dependencies"; }
# What JUCE opens with dlopen, which dpkg-shlibdeps cannot see: its X11 libraries (no window
# without them) and a font (no text without one).
loaded="libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1, fonts-dejavu-core | fonts-freefont-ttf"
depends="$linked, $loaded"

mkdir -p "$stage/DEBIAN"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
size=$(find "$usr" -type f -printf '%s\n' | awk '{ kb += int(($1 + 1023) / 1024) } END { print kb }')
sed -e "s/@VERSION@/$version/" -e "s/@DEPENDS@/$depends/" -e "s/@SIZE@/$size/" \
    "$here/debian/control.in" > "$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
touch -d "@$SOURCE_DATE_EPOCH" "$stage/DEBIAN" "$stage/DEBIAN"/*
deb=$dist/quarrick-space_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" > /dev/null
echo "Depends: $depends"

# --- The Linux tarball -----------------------------------------------------------------------------
step "writing the Linux tarball"
name=quarrick-space-$version-linux-x86_64
tree=$work/tar/$name
mkdir -p "$tree/vst3" "$tree/lv2" "$tree/bin" "$tree/share/man/man1" "$tree/share/icons/hicolor/scalable/apps"
cp -a "$vst3" "$tree/vst3/"
cp -a "$lv2" "$tree/lv2/"
cp -a "$usr/bin/quarrick-space" "$usr/bin/quarrick-render" "$tree/bin/"
cp -a "$man"/*.gz "$tree/share/man/man1/"
cp -a "$usr/share/icons/hicolor/scalable/apps/quarrick-space.svg" "$tree/share/icons/hicolor/scalable/apps/"
cp "$src/src/standalone/quarrick-space.desktop.in" "$tree/share/quarrick-space.desktop.in"
cp "$here/linux/install.sh" "$here/linux/uninstall.sh" "$tree/"
cp "$src/LICENSE" "$src/CHANGELOG.md" "$tree/"
# The newest glibc symbol version any binary asks for is the oldest glibc it runs on.
glibc=$(objdump -T "$tree/bin/"* "$tree/vst3/Quarrick Space.vst3/Contents/x86_64-linux/Quarrick Space.so" \
            "$tree/lv2/Quarrick Space.lv2/libQuarrick Space.so" \
        | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -1)
sed -e "s/@VERSION@/$version/g" -e "s/@GLIBC@/$glibc/g" "$here/linux/README.txt.in" > "$tree/README.txt"
sed -i "s/^required_glibc=.*/required_glibc=$glibc/" "$tree/install.sh"
find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
tarball=$dist/$name.tar.gz
tar -C "$work/tar" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime --format=posix -cf - "$name" \
    | gzip -9n > "$tarball"
echo "needs glibc $glibc or newer"

# --- Windows: the bundle, the zip and the installer ------------------------------------------------
win_bundle_rel="plugin/QuarrickSpace_artefacts/Release/VST3/Quarrick Space.vst3"
if [ $reuse_windows = 1 ] && [ -f "build-windows/plugin/build.ninja" ]; then
    step "bringing build-windows/ up to date"
    JOBS=$jobs scripts/windows.sh --build > "$work/windows-build.log" 2>&1 \
        || { tail -30 "$work/windows-build.log"; die "the Windows build failed"; }
    win_bundle="$root/build-windows/$win_bundle_rel"
else
    step "cross-building the Windows bundle"
    QUARRICK_WINDOWS_BUILD=$work/windows JOBS=$jobs "$src/scripts/windows.sh" --build > "$work/windows-build.log" 2>&1 \
        || { tail -30 "$work/windows-build.log"; die "the Windows build failed (log: $work/windows-build.log)"; }
    win_bundle="$work/windows/$win_bundle_rel"
fi
wintree=$work/windows-files
mkdir -p "$wintree"
cp -a "$win_bundle" "$wintree/"
# Windows shows text files with CRLF line ends.
sed 's/$/\r/' "$src/LICENSE" > "$wintree/LICENSE.txt"
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$here/windows/INSTALL.txt.in" > "$wintree/INSTALL.txt"
find "$wintree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

step "writing the Windows zip"
zipfile=$dist/QuarrickSpace-$version-windows-x64.zip
(cd "$wintree" && find "Quarrick Space.vst3" INSTALL.txt LICENSE.txt | sort | zip -q -X -D -9 "$zipfile" -@)

step "writing the Windows installer"
nsis=$work/nsis
mkdir -p "$nsis"
# One File line per file, in order; the uninstaller deletes the same files, then the folders deepest first.
(
    cd "$wintree"
    find "Quarrick Space.vst3" -type d | sort | while read -r dir; do
        echo "SetOutPath \"\$COMMONFILES64\\VST3\\${dir//\//\\}\""
        find "$dir" -maxdepth 1 -type f | sort | while read -r file; do
            echo "File \"$wintree/$file\""
        done
    done
) > "$nsis/files.nsh"
(
    cd "$wintree"
    find "Quarrick Space.vst3" -type f | sort | while read -r file; do
        echo "Delete \"\$COMMONFILES64\\VST3\\${file//\//\\}\""
    done
    find "Quarrick Space.vst3" -type d | sort -r | while read -r dir; do
        echo "RMDir \"\$COMMONFILES64\\VST3\\${dir//\//\\}\""
    done
) > "$nsis/unfiles.nsh"
# The files' sizes alone: a folder's size depends on the file system it was built on.
size_kb=$(find "$wintree/Quarrick Space.vst3" -type f -printf '%s\n' | awk '{ b += $1 } END { print int((b + 1023) / 1024) }')
setup=$dist/QuarrickSpace-$version-windows-x64-setup.exe
makensis -V2 -DVERSION="$version" -DOUTFILE="$setup" -DLICENSE_FILE="$wintree/LICENSE.txt" \
    -DFILES="$nsis/files.nsh" -DUNFILES="$nsis/unfiles.nsh" -DSIZE_KB="$size_kb" \
    -DHOMEPAGE="https://quarrick.audio/plugins/space" "$here/windows/installer.nsi" > "$nsis/makensis.log" \
    || { cat "$nsis/makensis.log"; die "makensis failed"; }

# --- Checksums -------------------------------------------------------------------------------------
(cd "$dist" && sha256sum -- *.exe *.zip *.deb *.tar.gz > SHA256SUMS)
step "release files in dist/"
(cd "$dist" && ls -l --time-style=+ -- * | awk '{ printf "%10d  %s\n", $5, $NF }')
