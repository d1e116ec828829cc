#!/usr/bin/env bash
# Fullscreen under a window manager (openbox, on an X server of this test's
# own): F fills the screen from (0, 0), the frame drawn to its last row; F
# again gives back 1280 x 1000 at the very place the window had. Five times
# over, without drift.
. "$(dirname "$0")/lib/common.bash"

command -v openbox >/dev/null || { echo "openbox is not installed"; exit 77; }

Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$WORK/wm-display" 2>/dev/null &
WM_XVFB=$!
WM_PID=""
trap '[ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null; kill "$WM_XVFB" 2>/dev/null; cleanup' EXIT
display_known() { grep -qE '^[0-9]+$' "$WORK/wm-display"; }
wait_for 30 display_known || fail "Xvfb did not start"
export DISPLAY=":$(cat "$WORK/wm-display")"
wait_for 30 xdpyinfo >/dev/null 2>&1 || fail "no X display"

openbox >"$WORK/openbox.log" 2>&1 &
WM_PID=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for 30 wm_running || fail "openbox did not start: $(cat "$WORK/openbox.log")"

start_app with-resources

# "x,y wxh" of the window's contents on the screen.
geometry() {
    xwininfo -id "$WINDOW" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x "," y " " w "x" h }'
}
geometry_is() { [ "$(geometry)" = "$1" ]; }
# The frame, drawn to the screen's edges: background in its corners, top and bottom rows alike.
drawn_to_the_edges() {
    timeout 20 import -window root "$WORK/full.png" || return 1
    local corner
    for corner in 1100,0 1919,0 1100,1079 1919,1079; do
        [ "$(convert "$WORK/full.png" -format "%[fx:int(255*p{$corner}.r)],%[fx:int(255*p{$corner}.g)],%[fx:int(255*p{$corner}.b)]" info:)" = "20,31,55" ] ||
            return 1
    done
}

# Placed by the manager: 1280 x 1000, and the same place twice running.
placed() {
    local first
    first=$(geometry)
    [[ $first == *" 1280x1000" ]] || return 1
    sleep 0.2
    [ "$(geometry)" = "$first" ]
}
wait_for 30 placed || fail "window is $(geometry), not 1280x1000"
windowed=$(geometry)
for cycle in 1 2 3 4 5; do
    focus
    xdotool key f
    wait_for 30 geometry_is "0,0 1920x1080" || fail "cycle $cycle: fullscreen window at $(geometry)"
    wait_for 30 drawn_to_the_edges || fail "cycle $cycle: the frame does not reach the screen's edges"
    focus
    xdotool key f
    wait_for 30 geometry_is "$windowed" || fail "cycle $cycle: back at $(geometry), was $windowed"
done
stop_app
echo "e2e window_manager: ok"
