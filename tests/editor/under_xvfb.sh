#!/usr/bin/env bash
# Runs a command on a private Xvfb server (no window manager), or skips (77) without xvfb-run.
set -euo pipefail
command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run is not installed"; exit 77; }
export QUARRICK_UNDER_XVFB=1
# A random first display number keeps parallel xvfb-run calls from racing for the same one.
exec timeout -k 5 120 xvfb-run -a -n $(( 100 + RANDOM % 800 )) -s "-screen 0 1280x1024x24" "$@"
