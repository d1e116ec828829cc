#!/usr/bin/env bash
# The built program under X, clicked with xdotool: Step forward and Play move
# the "Tick" overlay line; a click on a person, then on an empty spot of a
# bubble, brings up the matching inspector panel.
. "$(dirname "$0")/lib/common.bash"

start_app with-resources
# The window that stays (start-up may replace its first one), showing frames.
window_settled() {
    find_window || return 1
    shot frame || return 1
    [ "$(count_colour frame 6 58 100 26 220 220 220 30)" -gt 20 ]
}
wait_for 60 window_settled || fail "the window never settled showing its overlay"

# Window coordinates at the start-up size of 1280 × 1000.
ROW_Y=969      # middle of the control row (top at 1000 − 46)
STEP_X=116     # Step forward
PLAY_X=332     # Play / Pause

click_at() { xdotool mousemove --window "$WINDOW" "$1" "$2" click 1; }

# A digest of the second overlay line, "Tick N".
tick_line() {
    shot tick
    convert "$WORK/tick.png" -crop 140x26+6+58 +repage -depth 8 rgb:- | md5sum | cut -d' ' -f1
}
tick_line_differs_from() { [ "$(tick_line)" != "$1" ]; }
# The line holds still over several screenshots in a row.
tick_line_still() {
    local first
    first=$(tick_line)
    for _ in 1 2 3; do [ "$(tick_line)" = "$first" ] || return 1; done
}

# Paused at start: the count holds.
tick_line_still || fail "Tick line moves before any click"

# Step forward: one tick, then the line holds again.
before=$(tick_line)
focus
click_at $STEP_X $ROW_Y
wait_for 30 tick_line_differs_from "$before" || fail "Step forward did not advance the Tick line"
tick_line_still || fail "Tick line kept moving after a single Step"

# Play: the line advances by itself, more than once, with no further input.
before=$(tick_line)
click_at $PLAY_X $ROW_Y
wait_for 30 tick_line_differs_from "$before" || fail "Play did not advance the Tick line"
after_first=$(tick_line)
wait_for 30 tick_line_differs_from "$after_first" || fail "Play advanced the Tick line only once"

# Pause (the same button): the line comes to rest.
click_at $PLAY_X $ROW_Y
wait_for 30 tick_line_still || fail "Pause did not stop the ticks"

# The opening zoom has settled far enough once bubble 1's top edge is above
# y 115 (zoom above 0.837); the people then sit still but for their wobble.
bubble_at() {  # translucent bubble blue over the background
    shot frame
    local p
    p=$(pixel frame "$1" "$2")
    local b=${p##*,}
    [ "$b" -ge 90 ] && [ "$b" -le 150 ]
}
wait_for 30 bubble_at 652 115 || fail "the scene never zoomed in"

# A person: the top of the first person-coloured disc below the overlay,
# clicked 12 pixels lower, inside the disc.
find_person() {
    PX=""
    shot scan
    read -r PX PY < <(convert "$WORK/scan.png" -crop 860x840+0+100 +repage -depth 8 txt:- |
        awk -F'[(),]' 'NR > 1 {
            r = $3; g = $4; b = $5
            if (r >= 98 && r <= 106 && g >= 159 && g <= 167 && b >= 189 && b <= 197) {
                print $1 + 0, $2 + 100; exit
            } }')
    [ -n "${PX:-}" ]
}

# Person view: trait 0's bar frame is a white line at y 52; nothing at 72.
# Bubble view: the first bar frame is a white line at y 72 (x 896 to 1231).
panel_shows_person() {
    shot panel
    [ "$(count_colour panel 880 52 368 1 255 255 255 8)" -gt 300 ] &&
    [ "$(count_colour panel 880 320 368 1 255 255 255 8)" -gt 300 ] &&
    [ "$(count_colour panel 896 72 336 1 255 255 255 8)" -lt 20 ]
}
panel_shows_bubble() {
    shot panel
    [ "$(count_colour panel 896 72 336 1 255 255 255 8)" -gt 300 ] &&
    [ "$(count_colour panel 880 964 368 1 255 255 255 8)" -gt 300 ] &&
    [ "$(count_colour panel 880 52 368 1 255 255 255 8)" -lt 20 ]
}
# The box's left line, in the GUI's line colour.
panel_box_drawn() { [ "$(count_colour panel 864 100 1 800 144 171 181 8)" -gt 700 ]; }

shot frame
[ "$(count_colour frame 864 0 416 1000 255 255 255 8)" -eq 0 ] || fail "a panel before any selection"

select_person() {
    find_person || return 1
    click_at $((PX + 1)) $((PY + 12))
    wait_for 5 grep -q 'Selected Person ID' "$WORK/stderr"
}
wait_for 30 select_person || fail "no person could be selected; stderr: $(cat "$WORK/stderr")"
wait_for 30 panel_shows_person || fail "the Person panel did not show"
panel_box_drawn || fail "no panel box"

# The empty middle of bubble 1 (centre at 440 + 250 × zoom, 500 − 250 × zoom).
click_at 651 289
wait_for 30 grep -q 'Selected Bubble ID: 1' "$WORK/stderr" || fail "bubble 1 not selected: $(cat "$WORK/stderr")"
wait_for 30 panel_shows_bubble || fail "the Bubble panel did not show"
panel_box_drawn || fail "no panel box"

stop_app
echo "e2e controls: ok"
