#!/usr/bin/env bash
# Opens the Standalone app in a real X window under Xvfb, checks the version tooltip, clicks
# "PARALLEL" and "KILL DRY" with synthesised X events, closes the window (which saves the state),
# opens the app again and checks from screenshots that both switches came back on.
# Usage: standalone_window_test.sh <path to the Standalone executable> [output folder]
set -euo pipefail

app=$1
out=${2:-$(mktemp -d)}
mkdir -p "$out"

if [ -z "${QUARRICK_UNDER_XVFB:-}" ]; then
    for tool in xdotool import convert; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    export QUARRICK_UNDER_XVFB=1
    exec timeout 150 "$(dirname "$0")/../xvfb.sh" -s 1280x1024x24 "$0" "$app" "$out"
fi

# Prefer Debian's ImageMagick binaries by their full names.
im_import=$(command -v import-im6.q16 || command -v import)
im_convert=$(command -v convert-im6.q16 || command -v convert)

home=$(mktemp -d)
printf 'pcm.!default { type null }\nctl.!default { type null }\n' > "$home/.asoundrc"
pid=""

cleanup()
{
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }

launch()
{
    HOME="$home" "$app" >"$out/app-$1.log" 2>&1 &
    pid=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name "^Quarrick Space$" | head -n 1) \
        || fail "no window appeared"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    # The editor fills the bottom of the client area inside a border as wide as the side borders.
    border=$(( (WIDTH - 880) / 2 ))
    ox=$(( X + border ))
    oy=$(( Y + HEIGHT - border - 580 ))
    wait_for_paint "$1"
}

shoot() { "$im_import" -window root "$out/$1.png"; }

pixel() { "$im_convert" "$out/$1.png" -format "%[hex:p{$(( ox + $2 )),$(( oy + $3 ))}]" info:- | cut -c1-6; }

# near SHOT X Y RRGGBB TOLERANCE: the editor pixel (X, Y) is within TOLERANCE of the colour per channel.
near()
{
    local actual expected=$4 tolerance=$5 i a e
    actual=$(pixel "$1" "$2" "$3")
    for i in 0 2 4; do
        a=$(( 16#${actual:i:2} ))
        e=$(( 16#${expected:i:2} ))
        [ $(( a > e ? a - e : e - a )) -le "$tolerance" ] || return 1
    done
}

expect() { near "$@" || fail "$1: editor pixel ($2, $3) is $(pixel "$1" "$2" "$3"), expected $4"; }

# Like expect, but takes fresh screenshots for up to 10 s while the app catches up on a busy machine.
expect_soon()
{
    for _ in $(seq 1 40); do
        shoot "$1"
        near "$@" && return 0
        sleep 0.25
    done
    expect "$@"
}

# Wait until the header accent line has been painted where the layout puts it.
wait_for_paint()
{
    for _ in $(seq 1 40); do
        shoot "$1"
        if near "$1" 16 69 9d4edd 10 && near "$1" 863 69 00d2ff 10; then
            return 0
        fi
        sleep 0.25
    done
    fail "the editor's accent line is not at ($((ox + 16)), $((oy + 69))) in $out/$1.png"
}

clickAt() { xdotool mousemove --sync "$(( ox + $1 ))" "$(( oy + $2 ))" click 1; }

# Highlights: the selected segment is tinted with its colour at 18 %, a lit pill with amber at 30 %.
serialLit=052d39; unlit=06090e; pillOff=05070a; pillOn=503510

launch start
expect start 690 118 "$serialLit" 6
expect start 772 118 "$unlit" 6
expect start 481 529 "$pillOff" 6

# Resting on the product chip brings up the version tooltip (after 700 ms) just below the header.
tipArea() { "$im_convert" "$out/$1.png" -crop "200x34+$(( ox + 600 ))+$(( oy + 44 ))" +repage "$out/$1-tip.png"; }
# A busy machine has been seen to miss the first hover (no tooltip within 10 s), so a second follows.
changed=0
for attempt in 1 2; do
    xdotool mousemove --sync "$(( ox + 400 ))" "$(( oy + 150 ))"
    sleep 0.3
    shoot before-tip
    xdotool mousemove --sync "$(( ox + 796 ))" "$(( oy + 42 ))"
    tipArea before-tip
    for _ in $(seq 1 16); do
        sleep 0.5
        shoot tip
        tipArea tip
        changed=$("$im_convert" "$out/before-tip-tip.png" "$out/tip-tip.png" -compose difference -composite \
                  -threshold 10% -format "%[fx:round(mean*w*h)]" info:-)
        [ "$changed" -gt 300 ] && break 2
    done
    echo "no tooltip after hover $attempt; hovering again"
done
[ "$changed" -gt 300 ] || fail "no tooltip appeared over the product chip ($changed pixels changed)"

clickAt 810 118   # "PARALLEL"
clickAt 519 529   # "KILL DRY"
xdotool mousemove --sync "$(( ox + 400 ))" "$(( oy + 150 ))"
expect_soon clicked 772 118 "$serialLit" 6
expect_soon clicked 481 529 "$pillOn" 6
expect clicked 690 118 "$unlit" 6

# The title bar's close button saves the state and quits.
xdotool mousemove --sync "$(( X + WIDTH - 18 ))" "$(( Y + 13 ))" click 1
for _ in $(seq 1 40); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.25
done
kill -0 "$pid" 2>/dev/null && fail "the app did not quit from its close button"
wait "$pid" || true
pid=""

# Reopened, the switches show the stored parameter values.
launch reopened
expect_soon reopened 772 118 "$serialLit" 6
expect reopened 481 529 "$pillOn" 6

echo "PASS: clicks reached the parameters and came back after a restart (screenshots in $out)"
