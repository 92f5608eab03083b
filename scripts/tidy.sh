#!/usr/bin/env bash
# Runs clang-tidy 14 (the checks in .clang-tidy) over our own sources, with the compile commands of
# the release build in build/ (scripts/build.sh makes it). Findings in JUCE's headers are not shown.
# Usage: scripts/tidy.sh [--all] [BUILD_DIR]
#   default: the plug-in's and the renderer's sources (src/, tools/), the headers they include too
#   --all:   also the tests and the benchmarks (about three times as long)
# Exits 1 on any finding. QUARRICK_JOBS sets how many files are checked at once (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

folders="src|tools"
if [ "${1:-}" = --all ]; then
    folders="src|tools|tests|bench"
    shift
fi
build=${1:-build}
jobs=${QUARRICK_JOBS:-$(nproc 2>/dev/null || echo 2)}

for tool in clang-tidy-14 run-clang-tidy-14; do
    if ! command -v "$tool" >/dev/null; then
        echo "tidy.sh: $tool not found (Debian package clang-tidy)" >&2
        exit 2
    fi
done
if [ ! -f "$build/compile_commands.json" ]; then
    echo "tidy.sh: no $build/compile_commands.json; build first (scripts/build.sh)" >&2
    exit 2
fi

# The test binaries force-include GCC's precompiled framework headers, which clang cannot read: the
# checks see each test file with its own includes only.
if grep -q 'cmake_pch\.hxx' "$build/compile_commands.json"; then
    mkdir -p "$build/tidy"
    sed -E 's# -Winvalid-pch -include [^ ]*/cmake_pch\.hxx##' "$build/compile_commands.json" > "$build/tidy/compile_commands.json"
    build=$build/tidy
fi

# Paths as regular expressions, anchored at this checkout, so that JUCE's own folders named src/
# and the copies of its wrappers in the build folder are never matched.
quoted=$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')
tidy=$(command -v clang-tidy-14)
start=$(date +%s)
set +e
PYTHONUNBUFFERED=1 run-clang-tidy-14 -quiet -j "$jobs" -p "$build" -clang-tidy-binary "$tidy" \
    -header-filter "^$quoted/($folders)/" "^$quoted/($folders)/.*\.cpp$" 2>&1 \
    | sed -u -e 's/\x1b\[[0-9;]*m//g' -e "s|^$tidy .* $root/|clang-tidy: |" | grep --line-buffered -v '^[0-9]* warnings\? generated\.$'
status=${PIPESTATUS[0]}
set -e
echo "tidy.sh: $( [ "$status" = 0 ] && echo clean || echo "findings (or a file that did not compile)" ) after $(( $(date +%s) - start )) s"
exit "$status"
