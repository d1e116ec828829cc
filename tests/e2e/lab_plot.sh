#!/usr/bin/env bash
# quorvel-lab plot from the command line: a two-condition experiment drawn
# with its differences from the control at a chosen size, and every failure
# one line with its status, with nothing drawn.
# Needs no display: the figures are files.
set -euo pipefail

LAB="$(dirname "$(readlink -f "$1")")/quorvel-lab"
WORK=$(mktemp -d /tmp/quorvel-lab-plot-e2e.XXXXXX)
cleanup() { [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$LAB" ] || fail "no quorvel-lab beside $1"
cd "$WORK"

cat >study.toml <<'EOF'
seeds = "1-4"
ticks = 120
every = 10
record_people = true

[[condition]]
name = "control"

[[condition]]
name = "move3"
[[condition.intervention]]
tick = 50
move = { person = 3, bubble = 2 }
EOF
"$LAB" run study.toml --out study -j 2 >/dev/null 2>run.err || fail "run: $(cat run.err)"

png_size() {  # png_size FILE: "WIDTHxHEIGHT" from the PNG's header
    [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { echo "not a PNG"; return; }
    local w h
    w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}')
    h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}')
    echo "${w}x${h}"
}

# ---- every figure, at 6 x 4 inches and 100 dpi, into another folder ----
"$LAB" plot study --control control --size 6x4 --dpi 100 --out figures >plot.out 2>plot.err ||
    fail "plot: $(cat plot.err)"
[ ! -s plot.err ] || fail "plot said: $(cat plot.err)"
for f in population similarity consensus population_difference similarity_difference consensus_difference \
    activities activity_share activity_share_difference final_strengths; do
    [ "$(png_size "figures/$f.png")" = "600x400" ] || fail "$f.png: $(png_size "figures/$f.png")"
    grep -q '<svg' "figures/$f.svg" || fail "$f.svg is not an SVG"
    grep -qx "figures/$f.png" plot.out || fail "plot did not name figures/$f.png"
done
[ "$(wc -l <plot.out)" -eq 20 ] || fail "plot named $(wc -l <plot.out) files, not 20"
[ -z "$(find figures -name '*.tmp-*')" ] || fail "temporary files left in figures/"

# ---- failures: one line on standard error, the status, no figure ----
expect_failure() {  # expect_failure STATUS MESSAGE_REGEX ARGS...
    local want=$1 pattern=$2; shift 2
    set +e
    "$LAB" plot "$@" >failure.out 2>failure.err; local status=$?
    set -e
    [ $status -eq "$want" ] || fail "plot $* exited $status, not $want: $(cat failure.err)"
    [ "$(wc -l <failure.err)" -eq 1 ] || fail "plot $*: not one line: $(cat failure.err)"
    grep -qE "^quorvel-lab: $pattern" failure.err || fail "plot $*: $(cat failure.err)"
    [ ! -s failure.out ] || fail "plot $*: wrote to stdout"
    ! grep -q 'PLPLOT\|Program aborted' failure.err || fail "PLplot's own exit: $(cat failure.err)"
}
touch afile
expect_failure 1 "cannot write figures into afile/figures: Not a directory" study --out afile/figures
expect_failure 1 "cannot write figures into afile: it is not a folder" study --out afile
expect_failure 1 "cannot write figures into missing/figures: No such file or directory" study --out missing/figures
if [ "$(id -u)" -ne 0 ]; then
    mkdir locked && chmod 555 locked
    expect_failure 1 "cannot write figures into locked: Permission denied" study --out locked
fi
[ -z "$(find . -path ./figures -prune -o -name '*.png' -print)" ] || fail "a failed plot drew a figure"
expect_failure 2 "--control 'placebo' is no condition in study \(there are: 'control', 'move3'\)" \
    study --control placebo
expect_failure 2 "--size '6by4': give WxH" study --size 6by4
expect_failure 2 "--size '0x4'" study --size 0x4
expect_failure 2 "--dpi must be between 30 and 1200" study --dpi 5
expect_failure 1 ".*nowhere" nowhere
cp -r study damaged
head -c 3000 study/bubbles.csv >damaged/bubbles.csv
expect_failure 1 ".*damaged.*bubbles.csv" damaged
[ -z "$(find damaged -name '*.png')" ] || fail "a damaged table was drawn"

# ---- beside the tables by default, again and again ----
"$LAB" plot study >plot.out 2>plot.err || fail "plot beside the tables: $(cat plot.err)"
"$LAB" plot study --control control >plot.out 2>plot.err || fail "plot beside the tables again: $(cat plot.err)"
[ "$(png_size study/similarity_difference.png)" = "1350x900" ] || fail "default size: $(png_size study/similarity_difference.png)"

# ---- many conditions: pages of eight; a control by its own name, at each sweep point ----
{
    printf 'seeds = "1-3"\nticks = 40\nevery = 10\n[sweep]\npeer_factor = [[0.7, 1.3], [0.5, 1.5]]\n'
    printf '[[condition]]\nname = "control"\n'
    for p in 1 2 3 4; do
        printf '[[condition]]\nname = "move%s"\n[[condition.intervention]]\ntick = 20\nmove = { person = %s, bubble = 2 }\n' $p $p
    done
} >many.toml
"$LAB" run many.toml --out many -j 2 >/dev/null 2>run.err || fail "run: $(cat run.err)"
"$LAB" plot many --control control --size 6x4 --dpi 50 >plot.out 2>plot.err || fail "plot of 10 conditions: $(cat plot.err)"
for f in population_1 population_2 consensus_2 population_difference activities_2; do
    grep -qx "many/$f.png" plot.out || fail "plot of 10 conditions did not draw $f.png: $(cat plot.out)"
done
! grep -q 'many/population_3\|many/population_difference_1' plot.out || fail "pages beyond eight: $(cat plot.out)"

echo "ok"
