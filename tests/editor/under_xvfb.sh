#!/usr/bin/env bash
# Runs a command on a private Xvfb server (no window manager), or skips (77) without Xvfb.
set -euo pipefail
export QUARRICK_UNDER_XVFB=1
exec timeout -k 5 120 "$(dirname "$0")/../xvfb.sh" -s 1280x1024x24 "$@"
