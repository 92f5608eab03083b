#!/usr/bin/env bash
# Runs a command on a private Xvfb server (no window manager) and stops the server after; exits with
# the command's status, or skips (77) without Xvfb.
# Usage: xvfb.sh [-s WIDTHxHEIGHTxDEPTH] COMMAND [ARG...]   (screen default 1280x1024x24)
# The server picks a free display itself and reports it (-displayfd): parallel starts cannot race
# for one number the way xvfb-run -a does. -noreset: by default the server resets when its last
# client leaves and drops any client still connecting at that moment ("Can't open display"), as
# happens when a program closes a probe connection while another one opens.
set -euo pipefail

screen=1280x1024x24
if [ "${1:-}" = -s ]; then
    screen=$2
    shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [-s WIDTHxHEIGHTxDEPTH] COMMAND [ARG...]" >&2; exit 2; }
for tool in Xvfb xauth mcookie; do
    command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb.XXXXXX")
server=""
stop() {
    if [ -n "$server" ]; then
        kill "$server" 2> /dev/null || true
        wait "$server" 2> /dev/null || true
    fi
    rm -rf "$dir"
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# One cookie for any display number (family "wild", no number), since the number comes later.
touch "$dir/auth"
printf 'ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 %s\n' "$(mcookie)" \
    | xauth -q -f "$dir/auth" nmerge -
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$dir/auth" 3> "$dir/display" > "$dir/log" 2>&1 &
server=$!
# The number arrives once the server accepts connections; end of file means it gave up.
display=""
read -r -t 60 display < "$dir/display" || true
if ! [[ $display =~ ^[0-9]+$ ]]; then
    echo "FAIL: Xvfb did not start (screen $screen):"
    cat "$dir/log"
    exit 1
fi

status=0
DISPLAY=:$display XAUTHORITY=$dir/auth "$@" || status=$?
exit "$status"
