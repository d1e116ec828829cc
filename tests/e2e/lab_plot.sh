#!/usr/bin/env bash
# quorvel-lab plot from the command line: a two-condition experiment drawn
# with its differences from the control at a chosen size, and every failure
# one line with its status, with nothing drawn; many conditions in pages,
# chosen ones, and one swept parameter's figures at each value of the others.
# Needs no display: the figures are files.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/lib/lab.bash"
lab_begin lab-plot-e2e "$1"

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
[ -z "$(find figures -name '.quorvel-lab.*')" ] || fail "temporary files left in figures/"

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
# Over ticks a row of panels per sweep point, a line per [[condition]]: five
# series, one page; the bars take pages of eight. Dose-response: five
# conditions' lines against the two bands.
for f in population consensus population_difference activities_2 dose_consensus_mean_all_peer_factor; do
    grep -qx "many/$f.png" plot.out || fail "plot of 10 conditions did not draw $f.png: $(cat plot.out)"
done
! grep -q 'many/population_[0-9]\|many/consensus_[0-9]\|many/population_difference_[0-9]\|many/activities_3' plot.out ||
    fail "pages over ticks despite facets, or bars beyond eight: $(cat plot.out)"
# Some conditions only: one page again; a name that is none refused.
"$LAB" plot many --conditions 'control,move2,peer_factor=0.5-1.5' --size 6x4 --dpi 50 --out some >plot.out 2>plot.err ||
    fail "plot --conditions: $(cat plot.err)"
grep -qx 'some/population.png' plot.out || fail "plot --conditions of 3 drew pages: $(cat plot.out)"
mkdir -p none
set +e
"$LAB" plot many --conditions move9 --out none >/dev/null 2>plot.err; status=$?
set -e
[ $status -eq 2 ] && grep -qx "quorvel-lab: --conditions: 'move9' is no condition in many (there are: 'control', 'move1', 'move2', 'move3', 'move4')" plot.err ||
    fail "plot --conditions move9: status $status: $(cat plot.err)"

# ---- --sweep KEY: a set of figures per value of the other swept parameter ----
write_study() {  # write_study FILE [TOML LINES]: control, move3 and move4 over 2 seeds, then the lines
    local file=$1; shift
    { printf 'seeds = "1-2"\nticks = 30\nevery = 10\n'; printf '%s\n' "$@"; printf '[[condition]]\nname = "control"\n'
      for p in 3 4; do
          printf '[[condition]]\nname = "move%s"\n[[condition.intervention]]\ntick = 10\nmove = { person = %s, bubble = 2 }\n' $p $p
      done; } >"$file"
}
write_study two.toml '[sweep]' 'peer_factor = [[0.7, 1.3], [0.5, 1.5]]' 'revival_strength = [0.05, 0.2]'
"$LAB" run two.toml --out two -j 2 >/dev/null 2>run.err || fail "run: $(cat run.err)"
# 12 conditions would take pages; each set holds 6 and takes one.
"$LAB" plot two --sweep peer_factor --control control --size 6x4 --dpi 50 --out bysweep >plot.out 2>plot.err ||
    fail "plot --sweep: $(cat plot.err)"
for r in 0.05 0.2; do
    for f in consensus consensus_difference activities; do
        grep -qx "bysweep/${f}_at_revival_strength_$r.png" plot.out || fail "plot --sweep drew no ${f} at $r: $(cat plot.out)"
    done
done
grep -qx 'bysweep/dose_consensus_mean_all_peer_factor.png' plot.out || fail "plot --sweep drew no dose-response"
! grep -q 'bysweep/consensus.png\|_1.png\|revival_strength.png' plot.out || fail "plot --sweep drew more: $(cat plot.out)"
# With --conditions: the sets it leaves something of.
"$LAB" plot two --sweep peer_factor --conditions 'move3,revival_strength=0.2' --size 6x4 --dpi 50 --out bysome \
    >plot.out 2>plot.err || fail "plot --sweep --conditions: $(cat plot.err)"
grep -qx 'bysome/consensus_at_revival_strength_0.2.png' plot.out && ! grep -q '_0.05' plot.out ||
    fail "plot --sweep --conditions: $(cat plot.out)"
expect_failure 2 "--sweep 'revival' is no swept parameter of two \(it sweeps: 'peer_factor', 'revival_strength'\)$" \
    two --sweep revival --out refused
expect_failure 2 "--sweep 'peer_factor' is no swept parameter of study \(it sweeps none" study --sweep peer_factor --out refused
[ ! -e refused ] || fail "a refused --sweep made its folder"

# With [analysis]'s control, each dose figure has the paired difference beside
# it, and the report names that figure; without one (many) there is none.
write_study paired.toml '[sweep]' 'revival_strength = [0.05, 0.2]' '[analysis]' 'control = "control"'
"$LAB" run paired.toml --out paired -j 2 >/dev/null 2>run.err || fail "run paired: $(cat run.err)"
"$LAB" plot paired --size 6x4 --dpi 50 >plot.out 2>plot.err || fail "plot paired: $(cat plot.err)"
grep -qx 'paired/dose_consensus_mean_all_revival_strength_difference.png' plot.out ||
    fail "no paired difference beside the dose figure: $(cat plot.out)"
! ls many | grep -q 'dose_.*_difference' || fail "a dose difference without a control: $(ls many)"
"$LAB" analyze paired >/dev/null 2>analyze.err || fail "analyze paired: $(cat analyze.err)"
grep -q 'dose_consensus_mean_all_revival_strength_difference.png' paired/report.html ||
    fail "the report does not name the paired difference's figure"

# The same runs swept at one point or not: the figures differ only in the
# differences' title, longer by "at the same sweep point".
write_study point.toml '[sweep]' 'peer_factor = [[0.5, 1.5]]'
write_study flat.toml '[parameters]' 'peer_factor = [0.5, 1.5]'
glyphs() { grep -c '<use xlink:href="#glyph' "$1"; }
for s in point flat; do
    "$LAB" run $s.toml --out $s -j 2 >/dev/null 2>run.err || fail "run $s: $(cat run.err)"
    "$LAB" plot $s --control control --size 6x4 --dpi 50 --out fig_$s >/dev/null 2>plot.err || fail "plot $s: $(cat plot.err)"
    sed -i 's/surface[0-9]*/surface/g' fig_$s/consensus.svg
done
cmp -s fig_point/consensus.svg fig_flat/consensus.svg || fail "one sweep point drew other lines than no sweep"
[ "$(glyphs fig_point/consensus_difference.svg)" -gt "$(glyphs fig_flat/consensus_difference.svg)" ] ||
    fail "the differences' title says nothing of the sweep point"

echo "ok"
