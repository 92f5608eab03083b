#!/usr/bin/env bash
# Runs quarrick_lv2_editor_host (the editor in a small LV2 host of ours) on a private Xvfb server.
# Usage: lv2-editor-check.sh EDITOR_HOST LV2_BUNDLE
set -euo pipefail
command -v xvfb-run > /dev/null || { echo "SKIP: xvfb-run is not installed"; exit 77; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# A random first display number keeps parallel xvfb-run calls from racing for the same one.
HOME=$home timeout -k 5 60 xvfb-run -a -n $(( 100 + RANDOM % 800 )) -s "-screen 0 1280x900x24" "$1" "$2"
