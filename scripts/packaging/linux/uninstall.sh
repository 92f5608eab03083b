#!/bin/sh
# Removes what install.sh installed.
#   ./uninstall.sh                 from ~/.vst3, ~/.lv2, ~/.local/bin, ~/.local/share
#   ./uninstall.sh --prefix DIR    from DIR/lib/vst3, DIR/lib/lv2, DIR/bin, DIR/share
set -eu
usage() { echo "usage: $0 [--prefix DIR]" >&2; exit 2; }
case "${1:-}" in
    "") [ -n "${HOME:-}" ] || { echo "uninstall.sh: HOME is not set" >&2; exit 1; }
        vst3=$HOME/.vst3 lv2=$HOME/.lv2 bin=$HOME/.local/bin data=$HOME/.local/share top=$HOME/.local ;;
    --prefix) [ $# = 2 ] && [ -n "$2" ] || usage
        vst3=$2/lib/vst3 lv2=$2/lib/lv2 bin=$2/bin data=$2/share top=$2/lib ;;
    *) usage ;;
esac

for path in "$vst3/Quarrick Space.vst3" "$lv2/Quarrick Space.lv2" "$bin/quarrick-space" "$bin/quarrick-render" \
            "$data/applications/quarrick-space.desktop" "$data/icons/hicolor/scalable/apps/quarrick-space.svg" \
            "$data/man/man1/quarrick-render.1.gz" "$data/man/man1/quarrick-space.1.gz"; do
    if [ -e "$path" ]; then
        rm -rf "$path"
        echo "removed $path"
    fi
done
# The folders install.sh made, when nothing else is in them (never a folder with other files).
for dir in "$data/icons/hicolor/scalable/apps" "$data/icons/hicolor/scalable" "$data/icons/hicolor" \
           "$data/icons" "$data/applications" "$data/man/man1" "$data/man" "$data" "$vst3" "$lv2" "$bin" "$top"; do
    rmdir "$dir" 2> /dev/null || true
done
