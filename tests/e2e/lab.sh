#!/usr/bin/env bash
# quorvel-lab from the command line: the same bytes whatever -j and however the
# runs are split into shards, resuming after Ctrl-C, interventions in the
# tables, figures, and refusals that write nothing.
# Needs no display: the lab opens no window.
set -euo pipefail

LAB="$(dirname "$(readlink -f "$1")")/quorvel-lab"
WORK=$(mktemp -d /tmp/quorvel-lab-e2e.XXXXXX)
lab_pid=""
cleanup() {
    [ -n "$lab_pid" ] && kill "$lab_pid" 2>/dev/null || true
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/lib/wait.bash"

[ -x "$LAB" ] || fail "no quorvel-lab beside $1"
cd "$WORK"

same_tables() {  # same_tables DIR_A DIR_B: every table byte for byte
    local t
    for t in bubbles activities summary; do
        cmp -s "$1/$t.csv" "$2/$t.csv" || fail "$t.csv differs between $1 and $2"
    done
}

# ---- -j 1 and -j 2: the same bytes; standard output is the lab's own line ----
"$LAB" run --seeds 1-6 --ticks 200 --every 20 --out j1 -j 1 >j1.out 2>j1.err || fail "run -j 1: $(cat j1.err)"
"$LAB" run --seeds 1-6 --ticks 200 --every 20 --out j2 -j 2 >j2.out 2>j2.err || fail "run -j 2: $(cat j2.err)"
same_tables j1 j2
[ "$(cat j1.out)" = "6 runs in j1 (6 run now, 0 finished before)" ] || fail "stdout: $(cat j1.out)"
[ "$(head -1 j1/bubbles.csv)" = "seed,tick,bubble,population,similarity" ] || fail "bubbles.csv header"
[ "$(head -1 j1/activities.csv)" = "seed,tick,bubble,activity,partakers,avg_strength" ] || fail "activities.csv header"
[ "$(head -1 j1/summary.csv)" = "seed,bubble,metric,final,min,mean,max" ] || fail "summary.csv header"
[ ! -e j1/people.csv ] || fail "people.csv written without record_people"
# Ticks 0, 20, ..., 200: 11 records of 4 bubbles for each of 6 seeds; 12 activities each.
[ "$(tail -n +2 j1/bubbles.csv | wc -l)" -eq $((6 * 11 * 4)) ] || fail "bubbles.csv rows"
[ "$(tail -n +2 j1/activities.csv | wc -l)" -eq $((6 * 11 * 4 * 12)) ] || fail "activities.csv rows"
[ "$(tail -n +2 j1/summary.csv | wc -l)" -eq $((6 * 4 * 2)) ] || fail "summary.csv rows"
# Seed, tick, bubble order; a fresh population has five to a bubble.
[ "$(sed -n 2p j1/bubbles.csv | cut -d, -f1-4)" = "1,0,0,5" ] || fail "first row: $(sed -n 2p j1/bubbles.csv)"
[ "$(tail -n +2 j1/bubbles.csv | cut -d, -f1-3)" = "$(tail -n +2 j1/bubbles.csv | cut -d, -f1-3 | sort -t, -k1,1n -k2,2n -k3,3n)" ] ||
    fail "rows out of seed, tick, bubble order"
[ "$(sed -n '3p' j1/activities.csv | cut -d, -f4)" = "Video Games" ] || fail "activities by name"
[ "$(grep -c '^1,0,population,5,5,5,5$' j1/summary.csv)" -eq 1 ] || fail "summary of an unchanged population"
# A seed gives the same rows alone as among others; another seed other rows.
"$LAB" run --seeds 4 --ticks 200 --every 20 --out only4 -j 1 >/dev/null 2>&1 || fail "run --seeds 4"
[ "$(tail -n +2 only4/bubbles.csv)" = "$(grep '^4,' j1/bubbles.csv)" ] || fail "seed 4 alone differs"
[ "$(grep '^4,' j1/bubbles.csv | cut -d, -f2-)" != "$(grep '^5,' j1/bubbles.csv | cut -d, -f2-)" ] ||
    fail "seeds 4 and 5 gave the same rows"

# ---- four shards merged: the bytes of one run ----
for i in 0 1 2 3; do
    "$LAB" run --seeds 1-6 --ticks 200 --every 20 --out "s$i" -j 1 --shard "$i/4" >/dev/null 2>&1 || fail "shard $i"
done
[ "$(tail -n +2 s1/bubbles.csv | cut -d, -f1 | sort -un | tr '\n' ' ')" = "2 6 " ] || fail "shard 1 ran other seeds"
"$LAB" merge merged s0 s1 s2 s3 >merge.out 2>merge.err || fail "merge: $(cat merge.err)"
same_tables j1 merged
set +e
"$LAB" merge partial s0 s1 >/dev/null 2>partial.err; status=$?
set -e
[ $status -eq 1 ] || fail "merge without all shards exited $status"
grep -qx "quorvel-lab: no shard holds a finished run for seed 3" partial.err || fail "partial merge: $(cat partial.err)"
[ ! -e partial ] || fail "a failed merge wrote partial/"

# ---- Ctrl-C keeps finished runs; the same command resumes ----
long=(run --seeds 1-12 --ticks 20000 --every 1000 --out long -j 2)
"$LAB" "${long[@]}" >long1.out 2>long1.err &
lab_pid=$!
some_finished() { [ "$(find long/runs -mindepth 1 -maxdepth 1 -type d ! -name '.tmp-*' 2>/dev/null | wc -l)" -ge 1 ]; }
wait_for 60 some_finished || fail "no run finished"
kill -INT $lab_pid
set +e
wait $lab_pid; status=$?
set -e
lab_pid=""
[ $status -eq 130 ] || fail "interrupted run exited $status: $(cat long1.err)"
kept=$(find long/runs -mindepth 1 -maxdepth 1 -type d ! -name '.tmp-*' | wc -l)
[ "$kept" -ge 1 ] && [ "$kept" -lt 12 ] || fail "interrupted with $kept of 12 runs finished"
grep -q "interrupted: $kept of 12 runs finished in long; the same command again resumes" long1.err ||
    fail "interrupt message: $(cat long1.err)"
[ ! -e long/bubbles.csv ] || fail "tables assembled from an interrupted run"
"$LAB" "${long[@]}" >long2.out 2>long2.err || fail "resume: $(cat long2.err)"
[ "$(cat long2.out)" = "12 runs in long ($((12 - kept)) run now, $kept finished before)" ] ||
    fail "resume: $(cat long2.out)"
[ -z "$(find long/runs -name '.tmp-*')" ] || fail "half-written runs left behind"
"$LAB" run --seeds 1-12 --ticks 20000 --every 1000 --out straight -j 2 >/dev/null 2>&1 || fail "straight run"
same_tables long straight

# ---- interventions: a move and a regeneration, seen in the tables ----
cat >moves.toml <<'TOML'
seeds = "3,8"
ticks = 60
every = 10
record_people = true

[[intervention]]
tick = 20
move = { person = 3, bubble = 2 }

[[intervention]]
tick = 40
regenerate = true
TOML
"$LAB" run moves.toml --out moves -j 2 >/dev/null 2>moves.err || fail "interventions: $(cat moves.err)"
# Person 3 leaves bubble 0 for bubble 2 after 20 ticks; after 40 everybody is back five to a bubble.
for seed in 3 8; do
    got=$(grep "^$seed," moves/bubbles.csv | awk -F, '{printf "%s:%s:%s ", $2, $3, $4}')
    want=""
    for tick in 0 10 20 30 40 50 60; do
        for b in 0 1 2 3; do
            p=5
            if [ $tick -ge 20 ] && [ $tick -lt 40 ]; then
                [ $b -eq 0 ] && p=4
                [ $b -eq 2 ] && p=6
            fi
            want+="$tick:$b:$p "
        done
    done
    [ "$got" = "$want" ] || fail "populations of seed $seed: $got"
    [ "$(grep -c "^$seed,30,3,2," moves/people.csv)" -eq 12 ] || fail "person 3 not in bubble 2 at tick 30"
    [ "$(grep -c "^$seed,40,3,0," moves/people.csv)" -eq 12 ] || fail "person 3 not back in bubble 0 at tick 40"
done
[ "$(tail -n +2 moves/people.csv | wc -l)" -eq $((2 * 7 * 20 * 12)) ] || fail "people.csv rows"
grep -q '"regenerate": true' moves/experiment.json || fail "experiment.json lacks the interventions"

# ---- figures ----
"$LAB" plot moves >plot.out 2>plot.err || fail "plot: $(cat plot.err)"
for f in similarity activity_share final_strengths; do
    [ "$(head -c 8 "moves/$f.png" | od -An -tx1 | tr -d ' ')" = "89504e470d0a1a0a" ] || fail "$f.png is not a PNG"
    grep -q '<svg' "moves/$f.svg" || fail "$f.svg is not an SVG"
done

# ---- refusals: one line, the status, nothing written ----
expect_refusal() {  # expect_refusal STATUS MESSAGE_REGEX ARGS...
    local want=$1 pattern=$2; shift 2
    rm -rf refused
    set +e
    "$LAB" "$@" >refusal.out 2>refusal.err; local status=$?
    set -e
    [ $status -eq "$want" ] || fail "$* exited $status, not $want: $(cat refusal.err)"
    [ "$(wc -l <refusal.err)" -eq 1 ] || fail "$*: not one line: $(cat refusal.err)"
    grep -qE "^quorvel-lab: $pattern" refusal.err || fail "$*: $(cat refusal.err)"
    [ ! -s refusal.out ] || fail "$*: wrote to stdout"
    [ ! -e refused ] || fail "$*: created its output folder"
}
printf 'ticks = 10\nevery = = 2\n' >malformed.toml
printf 'ticks = 10\nseed = "1-3"\n' >unknown.toml
printf '[[intervention]]\ntick = 1\nmove = { person = 25, bubble = 1 }\n' >person.toml
printf '[[intervention]]\ntick = 1\nmove = { person = 2, bubble = 7 }\n' >bubble.toml
touch afile
expect_refusal 2 "malformed.toml:2:9: malformed experiment" run malformed.toml --out refused
expect_refusal 2 "unknown.toml:2:1: unknown key 'seed'" run unknown.toml --out refused
expect_refusal 2 "person.toml:3:19: 'person' is 25, out of range 0-19" run person.toml --out refused
expect_refusal 2 "bubble.toml:3:31: 'bubble' is 7, out of range 0-3" run bubble.toml --out refused
expect_refusal 2 "--seeds: empty seed list" run --seeds "" --out refused
expect_refusal 2 "--seeds: reversed seed range '9-2'" run --seeds 9-2 --out refused
expect_refusal 2 "--ticks must be at least 1" run --ticks 0 --out refused
expect_refusal 2 "cannot read experiment file missing.toml" run missing.toml --out refused
expect_refusal 2 ".*--frobnicate" run --frobnicate --out refused
expect_refusal 1 "cannot write to output folder afile/refused" run --seeds 1 --ticks 5 --out afile/refused
# A folder of another experiment is left as it was.
before=$(cd j1 && find . -type f -exec md5sum {} + | sort)
expect_refusal 2 "j1 holds the runs of a different experiment" run --seeds 1-6 --ticks 201 --every 20 --out j1
[ "$(cd j1 && find . -type f -exec md5sum {} + | sort)" = "$before" ] || fail "a refused run changed j1"

echo "lab: ok"
