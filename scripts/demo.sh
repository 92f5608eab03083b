#!/usr/bin/env bash
# Renders the built-in demo signal through the "Space Echo" program to build/demo-space-echo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
renderer=build/tools/quarrick-render
if [ ! -x "$renderer" ]; then
    echo "demo: $renderer was not built (QUARRICK_BUILD_TOOLS=OFF?), no demo rendered"
    exit 0
fi
"$renderer" -o build/demo-space-echo.wav --program "Space Echo"
