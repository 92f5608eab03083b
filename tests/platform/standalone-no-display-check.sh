#!/usr/bin/env bash
# Started without a display (DISPLAY unset, then empty; tests/no-display.sh fails on any X
# connection), the Standalone says so in one line on stderr and exits with status 1.
# Usage: standalone-no-display-check.sh STANDALONE_APP
set -euo pipefail
for display in unset empty; do
    command=("$1")
    [ "$display" = unset ] || command=(env DISPLAY= "$1")
    status=0
    output=$("$(dirname "$0")/../no-display.sh" "${command[@]}" 2>&1) || status=$?
    echo "$output"
    [ "$status" = 1 ] || { echo "FAIL: DISPLAY $display: exit status $status, not 1"; exit 1; }
    [ "$(printf '%s\n' "$output" | wc -l)" = 1 ] || { echo "FAIL: DISPLAY $display: not one line"; exit 1; }
done
echo "ok: one line and status 1, no X connection"
