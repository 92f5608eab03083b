#!/bin/sh
# Installs Quarrick Space from this folder.
#   ./install.sh                 for you: ~/.vst3, ~/.lv2, ~/.local/bin, ~/.local/share
#   ./install.sh --prefix DIR    into DIR/lib/vst3, DIR/lib/lv2, DIR/bin, DIR/share (sudo for /usr/local)
# ./uninstall.sh with the same option removes it again.
set -eu
required_glibc=
here=$(cd "$(dirname "$0")" && pwd)

usage() { echo "usage: $0 [--prefix DIR]" >&2; exit 2; }
case "${1:-}" in
    "") [ -n "${HOME:-}" ] || { echo "install.sh: HOME is not set" >&2; exit 1; }
        vst3=$HOME/.vst3 lv2=$HOME/.lv2 bin=$HOME/.local/bin data=$HOME/.local/share ;;
    --prefix) [ $# = 2 ] && [ -n "$2" ] || usage
        prefix=$(mkdir -p "$2" && cd "$2" && pwd)
        vst3=$prefix/lib/vst3 lv2=$prefix/lib/lv2 bin=$prefix/bin data=$prefix/share ;;
    *) usage ;;
esac

# Older C libraries lack symbols the programs and plug-ins use.
glibc=$(getconf GNU_LIBC_VERSION 2> /dev/null | sed 's/^glibc //') || glibc=
if [ -n "$glibc" ] && [ -n "$required_glibc" ] \
   && [ "$(printf '%s\n%s\n' "$required_glibc" "$glibc" | sort -t. -k1,1n -k2,2n | head -n 1)" != "$required_glibc" ]; then
    echo "install.sh: this build needs glibc $required_glibc or newer; this system has $glibc" >&2
    exit 1
fi

# A bundle is replaced whole, so nothing of an older version stays inside it.
put_bundle() {
    mkdir -p "$2"
    rm -rf "${2:?}/$(basename "$1")"
    cp -R "$1" "$2/"
    echo "installed $2/$(basename "$1")"
}
put_bundle "$here/vst3/Quarrick Space.vst3" "$vst3"
put_bundle "$here/lv2/Quarrick Space.lv2" "$lv2"

mkdir -p "$bin" "$data/applications" "$data/icons/hicolor/scalable/apps" "$data/man/man1"
for program in quarrick-space quarrick-render; do
    cp "$here/bin/$program" "$bin/$program.new" && mv -f "$bin/$program.new" "$bin/$program"
done
echo "installed $bin/quarrick-space and $bin/quarrick-render"
sed "s|@QUARRICK_PROGRAM@|$bin/quarrick-space|g" "$here/share/quarrick-space.desktop.in" \
    > "$data/applications/quarrick-space.desktop"
cp "$here/share/icons/hicolor/scalable/apps/quarrick-space.svg" "$data/icons/hicolor/scalable/apps/"
cp "$here/share/man/man1/quarrick-render.1.gz" "$here/share/man/man1/quarrick-space.1.gz" "$data/man/man1/"
echo "installed the menu entry, the icon and the man pages in $data"

case ":${PATH:-}:" in
    *":$bin:"*) ;;
    *) echo "note: $bin is not in your PATH" ;;
esac
echo "Rescan plug-ins in your host: Quarrick Space is under VST3 and LV2."
