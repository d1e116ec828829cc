#!/usr/bin/env bash
# Standard output and error never stop or end the program: a reader that stops
# reading, one that goes away, and the descriptors closed outright.
. "$(dirname "$0")/lib/common.bash"

APP_DIR="$WORK/app"
mkdir -p "$APP_DIR"
cp "$QUORVEL_BIN" "$APP_DIR/quorvel"
cp -r "$BUILD_DIR/resources" "$APP_DIR/resources"
READER_PID=""
trap '[ -n "$READER_PID" ] && kill "$READER_PID" 2>/dev/null; cleanup' EXIT

# run_with REDIRECTIONS: starts the program with the shell redirections given.
run_with() {
    : >"$WORK/stderr"
    (cd / && eval "SDL_AUDIODRIVER=dummy exec \"$APP_DIR/quorvel\" 3>&- $1") &
    APP_PID=$!
    WINDOW=""
    wait_for 60 find_window || fail "$1: no window; stderr: $(cat "$WORK/stderr")"
    wait_for 60 overlay_drawn || fail "$1: no frame drawn"
    focus
}

overlay_drawn() { shot frame && [ "$(count_colour frame 6 58 100 26 220 220 220 30)" -gt 20 ]; }
tick_line() {
    shot tick
    convert "$WORK/tick.png" -crop 140x26+6+58 +repage -depth 8 rgb:- | md5sum | cut -d' ' -f1
}
tick_line_differs_from() { [ "$(tick_line)" != "$1" ]; }
# Each R in a frame of its own: two presses within one frame count once (a
# slow sanitizer frame can take in two back-to-back xdotool calls).
press_r() { for _ in $(seq "$1"); do xdotool key r; sleep 0.25; done; }

# A frame loop that still runs: Step forward moves the "Tick" line.
loop_runs() {
    local before
    before=$(tick_line)
    xdotool mousemove --window "$WINDOW" 116 969 click 1
    wait_for 30 tick_line_differs_from "$before"
}

# Each generation report is 24 lines: the first carries the strength
# comparisons and ends in "bub 0", then five people per bubble.
reports_whole_and_in_order() {
    awk -v want="$2" '
        { i = (NR - 1) % 24; b = int(i / 6); k = i % 6
          if (i == 0) ok = $0 ~ /^(-?[0-9]+\.[0-9][0-9] : -?[0-9]+\.[0-9][0-9], )*bub 0$/
          else if (k == 0) ok = $0 == "bub " b
          else ok = $0 == "    person " (b * 5 + k - 1)
          if (!ok) { print "line " NR ": " $0; bad = 1; exit 1 } }
        END { if (!bad && NR != 24 * want) { print NR " lines, expected " 24 * want; exit 1 } }' "$1"
}

# ---- a reader that stops reading, then reads again ----
# Twenty reports (about 200 KiB) overfill a pipe (64 KiB) that nobody reads.
mkfifo "$WORK/out.fifo"
exec 3<>"$WORK/out.fifo"  # held open, not read
run_with ">\"$WORK/out.fifo\" 2>\"$WORK/stderr\""
press_r 20
loop_runs || fail "stuck reader: the frame loop stopped"
cat <&3 >"$WORK/caught" &
READER_PID=$!
all_reports() { [ "$(grep -c '^    person 19$' "$WORK/caught")" -ge 21 ]; }
wait_for 60 all_reports || fail "stuck reader: reports did not arrive once it read: $(grep -c 'bub 0' "$WORK/caught")"
stop_app
kill "$READER_PID" && READER_PID=""
reports_whole_and_in_order "$WORK/caught" 21 || fail "stuck reader: lines cut, merged or out of order"
[ -s "$WORK/stderr" ] && fail "stuck reader: stderr: $(cat "$WORK/stderr")"
exec 3>&-

# ---- a reader that never reads again: Super+W still quits promptly ----
mkfifo "$WORK/never.fifo"
exec 3<>"$WORK/never.fifo"
run_with ">\"$WORK/never.fifo\" 2>\"$WORK/stderr\""
press_r 20
loop_runs || fail "reader never reading: the frame loop stopped"
start=$SECONDS
stop_app
[ $((SECONDS - start)) -le 10 ] || fail "reader never reading: took $((SECONDS - start)) s to quit"
exec 3>&-

# ---- a reader that goes away (| head -c 100): later lines vanish silently ----
mkfifo "$WORK/head.fifo"
head -c 100 <"$WORK/head.fifo" >"$WORK/head" &
READER_PID=$!
run_with ">\"$WORK/head.fifo\" 2>\"$WORK/stderr\""
reader_gone() { ! kill -0 "$READER_PID" 2>/dev/null; }
wait_for 30 reader_gone || fail "head did not finish"
READER_PID=""
press_r 3
loop_runs || fail "reader gone: the frame loop stopped"
stop_app
[ "$(stat -c %s "$WORK/head")" -eq 100 ] || fail "reader gone: head got $(stat -c %s "$WORK/head") bytes"
[ -s "$WORK/stderr" ] && fail "reader gone: stderr: $(cat "$WORK/stderr")"

# ---- standard output closed: the report goes nowhere ----
run_with ">&- 2>\"$WORK/stderr\""
press_r 2
loop_runs || fail "stdout closed: the frame loop stopped"
stop_app
[ -s "$WORK/stderr" ] && fail "stdout closed: stderr: $(cat "$WORK/stderr")"

# ---- standard error closed: a selection line goes nowhere ----
run_with ">\"$WORK/stdout\" 2>&-"
# Once the opening zoom has settled, the empty middle of bubble 1 selects it.
zoomed_in() { shot frame && b=$(pixel frame 652 115) && [ "${b##*,}" -ge 90 ] && [ "${b##*,}" -le 150 ]; }
wait_for 30 zoomed_in || fail "stderr closed: the scene never zoomed in"
xdotool mousemove --window "$WINDOW" 651 289 click 1
bubble_panel() { shot panel && [ "$(count_colour panel 896 72 336 1 255 255 255 8)" -gt 300 ]; }
wait_for 30 bubble_panel || fail "stderr closed: the bubble panel did not show"
loop_runs || fail "stderr closed: the frame loop stopped"
stop_app
grep -q '^    person 19$' "$WORK/stdout" || fail "stderr closed: no report on stdout"

echo "e2e pipes: ok"
