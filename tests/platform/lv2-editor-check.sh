#!/usr/bin/env bash
# Runs quarrick_lv2_editor_host (the editor in a small LV2 host of ours) on a private Xvfb server.
# Usage: lv2-editor-check.sh EDITOR_HOST LV2_BUNDLE
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home timeout -k 5 60 "$(dirname "$0")/../xvfb.sh" -s 1280x900x24 "$1" "$2"
