#!/usr/bin/env bash
# The scene under X: the four bubbles and twenty people where the layout puts
# them once the opening zoom has settled, a click that selects person 0, and a
# drag of person 0 into bubble 1.
. "$(dirname "$0")/lib/common.bash"

BUBBLE_RGB="20 41 103"     # (20, 50, 150) at alpha 128 over the background
PERSON_RGB="102 163 193"
SELECTED_RGB="114 208 112"
CX=(227.5 652.5 227.5 652.5)  # bubble centres at zoom 0.85
CY=(287.5 287.5 712.5 712.5)
RING=121.125                  # 0.75 of a unit, 161.5 px at zoom 0.85

# ring_xy B K N: whole-pixel place of member K of N in bubble B
ring_xy() {
    awk -v cx="${CX[$1]}" -v cy="${CY[$1]}" -v r="$RING" -v k="$2" -v n="$3" -v b="$1" 'BEGIN {
        pi = atan2(0, -1); a = 2 * pi * k / n + b * pi / 5
        printf "%d %d\n", cx + r * cos(a) + 0.5, cy + r * sin(a) + 0.5 }'
}

# disc_at SHOT X Y RGB: a disc of that colour around (X, Y), give or take the
# wobble (4 px) and the label drawn over its middle.
disc_at() {
    local n
    n=$(count_colour "$1" $(($2 - 10)) $(($3 - 10)) 21 21 $4 12)
    [ "$n" -gt 80 ]
}

start_app with-resources
report_written() { [ "$(line_count)" -ge 24 ]; }
wait_for 30 report_written || fail "no generation report"
# The window may be made twice while a renderer is chosen; by the report the
# final one is up, so look it up again.
wait_for 30 find_window || fail "window gone"

# The opening zoom has settled when bubble 0's vertical diameter (x = 227, clear
# of its members) stays the same between two screenshots.
last_diameter=-1
zoom_settled() {
    shot settle
    local d
    d=$(count_colour settle 227 0 1 520 $BUBBLE_RGB 12)
    local prev=$last_diameter
    last_diameter=$d
    [ "$d" -ge 350 ] && [ "$d" -eq "$prev" ]
}
wait_for 60 zoom_settled || fail "zoom did not settle (diameter $last_diameter)"

scene_in_place() {
    shot scene
    local b k
    for b in 0 1 2 3; do
        # Each centre: the bubble's own colour (the ring leaves it free).
        [ "$(count_colour scene $(( ${CX[$b]%.*} - 5 )) $(( ${CY[$b]%.*} - 5 )) 11 11 $BUBBLE_RGB 12)" -eq 121 ] ||
            { echo "bubble $b centre"; return 1; }
        for k in 0 1 2 3 4; do
            disc_at scene $(ring_xy $b $k 5) "$PERSON_RGB" || { echo "person $k of bubble $b"; return 1; }
        done
    done
}
wait_for 30 scene_in_place || fail "scene not laid out as expected"
# Between the bubbles: the background.
[ "$(pixel scene 440 500)" = "20,31,55" ] || fail "middle of the scene is $(pixel scene 440 500)"

# A click on person 0 (bubble 0, first on the ring) selects it and draws it green.
read -r x0 y0 <<<"$(ring_xy 0 0 5)"
xdotool mousemove --window "$WINDOW" "$x0" "$y0" click 1
wait_for 30 grep -qx 'Selected Person ID: 0 ' "$WORK/stderr" || fail "no selection line: $(cat "$WORK/stderr")"
green_at_person0() { shot selected; disc_at selected "$x0" "$y0" "$SELECTED_RGB"; }
wait_for 30 green_at_person0 || fail "person 0 not drawn green"

# Drag person 0 into bubble 1's middle, a step at a time.
xdotool mousemove --window "$WINDOW" "$x0" "$y0" mousedown 1
for i in 1 2 3 4 5 6 7 8; do
    sleep 0.05  # input pacing: let frames see each step
    xdotool mousemove --window "$WINDOW" $((x0 + (652 - x0) * i / 8)) $((y0 + (300 - y0) * i / 8))
done
sleep 0.05
xdotool mouseup 1
wait_for 30 grep -q '^adding 0 to bub 1 in slot 5$' "$WORK/stdout" || fail "no adding line: $(tail -n 5 "$WORK/stdout")"
[ "$(grep -B1 '^adding 0 to bub 1 in slot 5$' "$WORK/stdout" | head -n 1)" = "removing 0 from bub 0 with id 0" ] ||
    fail "no removing line before the adding line: $(tail -n 5 "$WORK/stdout")"

# Bubble 1 now has six on its ring (person 0, still selected, in green), bubble 0 four.
xdotool mousemove --window "$WINDOW" 440 500
six_on_bubble1() {
    shot dropped
    local k
    for k in 0 1 2 3 4; do
        disc_at dropped $(ring_xy 1 $k 6) "$PERSON_RGB" || return 1
    done
    disc_at dropped $(ring_xy 1 5 6) "$SELECTED_RGB" || return 1
    for k in 0 1 2 3; do
        disc_at dropped $(ring_xy 0 $k 4) "$PERSON_RGB" || return 1
    done
}
wait_for 30 six_on_bubble1 || fail "bubble 1 does not show six members on its ring"

stop_app
echo "e2e scene: ok"
