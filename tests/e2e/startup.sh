#!/usr/bin/env bash
# The built program under X: window, first frame, overlay, R, Super+W, and a
# run without its resources folder.
. "$(dirname "$0")/lib/common.bash"

start_app with-resources

geometry=$(xwininfo -id "$WINDOW")
echo "$geometry" | grep -q 'Width: 1280' || fail "width: $geometry"
echo "$geometry" | grep -q 'Height: 1000' || fail "height: $geometry"

# The generation report: fragments, then 24 lines.
wait_for 30 lines_at_least 24 || fail "no generation report: $(cat "$WORK/stdout")"
grep -q '^    person 19$' "$WORK/stdout" || fail "report lacks person 19"

has_overlay() {
    shot frame
    # Light text and its black shadow in both overlay lines.
    [ "$(count_colour frame 6 32 140 26 220 220 220 30)" -gt 20 ] &&
    [ "$(count_colour frame 8 34 140 26 0 0 0 10)" -gt 20 ] &&
    [ "$(count_colour frame 6 58 100 26 220 220 220 30)" -gt 20 ] &&
    [ "$(count_colour frame 8 60 100 26 0 0 0 10)" -gt 20 ]
}
wait_for 30 has_overlay || fail "overlay lines not drawn"
[ "$(pixel frame 1100 500)" = "20,31,55" ] || fail "background is $(pixel frame 1100 500)"

# A display without direct rendering (Xvfb) gets the software renderer without
# any GL driver being loaded first.
gl_loaded() { grep -qE '/dri/|libGLX_mesa|libGL\.so' "/proc/$APP_PID/maps"; }
offers_dri() { xdpyinfo | grep -qE '^ +DRI[23]$'; }
if ! offers_dri; then
    ! gl_loaded || fail "a GL driver was loaded on a display without direct rendering"
fi
# Nothing of the overlay left of its margin or above its first line.
[ "$(count_colour frame 0 0 5 200 220 220 220 60)" -eq 0 ] || fail "text left of the margin"
[ "$(count_colour frame 0 0 300 28 220 220 220 60)" -eq 0 ] || fail "text above the first line"
# "Tick 0" is shorter than "1.000000".
wide=$(count_colour frame 100 32 60 26 220 220 220 30)
narrow=$(count_colour frame 100 58 60 26 220 220 220 30)
[ "$wide" -gt "$narrow" ] || fail "overlay lines look alike ($wide vs $narrow)"

# The music plays: two seconds of SDL's disk output (48 kHz float stereo) are not silent.
audio_written() { [ "$(stat -c %s "$WORK/audio.raw" 2>/dev/null || echo 0)" -ge 768000 ]; }
wait_for 60 audio_written || fail "no audio output"
rms=$(head -c 768000 "$WORK/audio.raw" | sox -t f32 -r 48000 -c 2 - -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
awk -v r="$rms" 'BEGIN { exit !(r > 0.01) }' || fail "music is silent (RMS $rms)"

# W alone does nothing; R, pressed after it, prints a second report.
focus
xdotool key w
xdotool key r
wait_for 30 lines_at_least 48 || fail "R did not print a second report"
kill -0 "$APP_PID" || fail "W alone quit the program"

# Super+W quits with status 0.
stop_app

# OpenGL asked for by name still gets it, and draws.
export SDL_RENDER_DRIVER=opengl
start_app with-resources
unset SDL_RENDER_DRIVER
wait_for 30 has_overlay || fail "overlay not drawn on the forced OpenGL renderer"
gl_loaded || fail "SDL_RENDER_DRIVER=opengl did not load GL"
stop_app

# Without resources: warnings, and the overlay still shows in the built-in font.
start_app without-resources
wait_for 30 has_overlay || fail "overlay not drawn without resources"
grep -q 'consolab.ttf' "$WORK/stderr" || fail "no warning naming the font: $(cat "$WORK/stderr")"
grep -q 'music.wav' "$WORK/stderr" || fail "no warning naming the music"
stop_app
echo "e2e startup: ok"
