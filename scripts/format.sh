#!/usr/bin/env bash
# Formats our C++ sources (src/, tests/, bench/, tools/) with the repository's .clang-format.
# Usage: scripts/format.sh           rewrites the files that are not formatted
#        scripts/format.sh --check   changes nothing; lists those files and exits 1 if there are any
# clang-format 14 (Debian 12's) is the one the layout is written for: other versions lay out some
# code differently. QUARRICK_CLANG_FORMAT names another binary.
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
case "${1:-}" in
    "") ;;
    --check) check=true ;;
    *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

format=${QUARRICK_CLANG_FORMAT:-clang-format-14}
if ! command -v "$format" >/dev/null; then
    echo "format.sh: $format not found (Debian package clang-format)" >&2
    exit 2
fi

# Tracked files and new ones not yet added, as git sees them.
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
    'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'tools/*.cpp' 'tools/*.h')

jobs=$(nproc 2>/dev/null || echo 2)
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$jobs" sh -c '
    for file; do
        [ -f "$file" ] || continue
        "$0" --style=file "$file" | cmp -s - "$file" || echo "$file"
    done' "$format" | sort)

if $check; then
    if [ "${#unformatted[@]}" -gt 0 ]; then
        printf '%s\n' "${unformatted[@]}"
        echo "format.sh: ${#unformatted[@]} of ${#files[@]} files are not formatted; scripts/format.sh formats them" >&2
        exit 1
    fi
    echo "format.sh: all ${#files[@]} files are formatted"
elif [ "${#unformatted[@]}" -gt 0 ]; then
    "$format" --style=file -i "${unformatted[@]}"
    echo "format.sh: formatted ${#unformatted[@]} files"
fi
