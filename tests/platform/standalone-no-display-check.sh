#!/usr/bin/env bash
# Started without a display (tests/no-display.sh, which fails on any X connection), the Standalone
# says so in one line on stderr and exits with status 1.
# Usage: standalone-no-display-check.sh STANDALONE_APP
set -euo pipefail
status=0
output=$("$(dirname "$0")/../no-display.sh" "$1" 2>&1) || status=$?
echo "$output"
[ "$status" = 1 ] || { echo "FAIL: exit status $status, not 1"; exit 1; }
[ "$(printf '%s\n' "$output" | wc -l)" = 1 ] || { echo "FAIL: not one line"; exit 1; }
echo "ok: one line and status 1, no X connection"
