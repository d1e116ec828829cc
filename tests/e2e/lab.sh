#!/usr/bin/env bash
# quorvel-lab from the command line: the same bytes whatever -j and however the
# runs are split into shards, resuming after Ctrl-C, interventions in the
# tables, figures, and refusals that write nothing.
# Needs no display: the lab opens no window.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/lib/lab.bash"
lab_begin lab-e2e "$1"
lab_pid=""
stop_lab() {
    [ -n "$lab_pid" ] && kill "$lab_pid" 2>/dev/null || true
    cleanup
}
trap stop_lab EXIT
. "$(dirname "$0")/lib/wait.bash"
GOLDEN=$(cd "$(dirname "$0")/../golden/lab" && pwd)

cd "$WORK"

same_tables() {  # same_tables DIR_A DIR_B: every table byte for byte
    local t
    for t in bubbles activities summary traits conditions; do
        cmp -s "$1/$t.csv" "$2/$t.csv" || fail "$t.csv differs between $1 and $2"
    done
}

# ---- -j 1 and -j 2: the same bytes; standard output is the lab's own line ----
"$LAB" run --seeds 1-6 --ticks 200 --every 20 --out j1 -j 1 >j1.out 2>j1.err || fail "run -j 1: $(cat j1.err)"
"$LAB" run --seeds 1-6 --ticks 200 --every 20 --out j2 -j 2 >j2.out 2>j2.err || fail "run -j 2: $(cat j2.err)"
same_tables j1 j2
[ "$(cat j1.out)" = "6 runs in j1 (6 run now, 0 finished before)" ] || fail "stdout: $(cat j1.out)"
[ "$(head -1 j1/bubbles.csv)" = "condition,seed,tick,bubble,population,similarity,consensus" ] || fail "bubbles.csv header"
[ "$(head -1 j1/activities.csv)" = "condition,seed,tick,bubble,activity,partakers,avg_strength,picked" ] ||
    fail "activities.csv header"
[ "$(head -1 j1/summary.csv)" = "condition,seed,bubble,metric,final,min,mean,max" ] || fail "summary.csv header"
[ ! -e j1/people.csv ] || fail "people.csv written without record_people"
# Ticks 0, 20, ..., 200: 11 records of 4 bubbles for each of 6 seeds; 12 activities each.
[ "$(tail -n +2 j1/bubbles.csv | wc -l)" -eq $((6 * 11 * 4)) ] || fail "bubbles.csv rows"
[ "$(tail -n +2 j1/activities.csv | wc -l)" -eq $((6 * 11 * 4 * 12)) ] || fail "activities.csv rows"
[ "$(tail -n +2 j1/summary.csv | wc -l)" -eq $((6 * 4 * 3)) ] || fail "summary.csv rows"
[ "$(tail -n +2 j1/traits.csv | wc -l)" -eq $((6 * 20)) ] || fail "traits.csv rows"
[ "$(tail -n +2 j1/conditions.csv)" = "default,0.7,1.2,0.9,1.1,0.7,1.3,0.05,0.2,1.5,2," ] ||
    fail "conditions.csv: $(cat j1/conditions.csv)"
# Seed, tick, bubble order; a fresh population has five to a bubble.
[ "$(sed -n 2p j1/bubbles.csv | cut -d, -f1-5)" = "default,1,0,0,5" ] || fail "first row: $(sed -n 2p j1/bubbles.csv)"
[ "$(tail -n +2 j1/bubbles.csv | cut -d, -f2-4)" = "$(tail -n +2 j1/bubbles.csv | cut -d, -f2-4 | sort -t, -k1,1n -k2,2n -k3,3n)" ] ||
    fail "rows out of seed, tick, bubble order"
[ "$(sed -n '3p' j1/activities.csv | cut -d, -f5)" = "Video Games" ] || fail "activities by name"
# No partakers: no average; nothing picked before the first tick, something after.
[ -z "$(awk -F, '$6 == 0 && $7 != ""' j1/activities.csv)" ] || fail "avg_strength without partakers"
[ -z "$(awk -F, 'NR > 1 && $3 == 0 && $8 != ""' j1/activities.csv)" ] || fail "picked at tick 0"
[ "$(awk -F, 'NR > 1 && $3 == 20 && $2 == 1 { n += $8 } END { print n }' j1/activities.csv)" -eq 20 ] ||
    fail "20 people did not pick 20 activities"
[ "$(grep -c '^default,1,0,population,5,5,5,5$' j1/summary.csv)" -eq 1 ] || fail "summary of an unchanged population"
# A seed gives the same rows alone as among others; another seed other rows.
"$LAB" run --seeds 4 --ticks 200 --every 20 --out only4 -j 1 >/dev/null 2>&1 || fail "run --seeds 4"
[ "$(tail -n +2 only4/bubbles.csv)" = "$(grep '^default,4,' j1/bubbles.csv)" ] || fail "seed 4 alone differs"
[ "$(grep '^default,4,' j1/bubbles.csv | cut -d, -f3-)" != "$(grep '^default,5,' j1/bubbles.csv | cut -d, -f3-)" ] ||
    fail "seeds 4 and 5 gave the same rows"
# The manifest lists every final table; sha256sum agrees with it.
(cd j1 && tail -n +2 manifest.tsv | awk -F'\t' '{print $4 "  " $1}' | sha256sum --quiet -c -) || fail "manifest checksums"

# ---- four shards merged: the bytes of one run ----
for i in 0 1 2 3; do
    "$LAB" run --seeds 1-6 --ticks 200 --every 20 --out "s$i" -j 1 --shard "$i/4" >/dev/null 2>&1 || fail "shard $i"
done
[ "$(tail -n +2 s1/bubbles.csv | cut -d, -f2 | sort -un | tr '\n' ' ')" = "2 6 " ] || fail "shard 1 ran other seeds"
"$LAB" merge merged s0 s1 s2 s3 >merge.out 2>merge.err || fail "merge: $(cat merge.err)"
same_tables j1 merged
set +e
"$LAB" merge partial s0 s1 >/dev/null 2>partial.err; status=$?
set -e
[ $status -eq 1 ] || fail "merge without all shards exited $status"
grep -qx "quorvel-lab: no shard holds a finished run for condition 'default', seed 3" partial.err ||
    fail "partial merge: $(cat partial.err)"
[ ! -e partial ] || fail "a failed merge wrote partial/"
# Shards of another experiment, or one whose plan is damaged: refused before anything is written.
"$LAB" run --seeds 1 --ticks 20 --every 20 --out other -j 1 >/dev/null 2>&1 || fail "run into other"
cp -r s1 badplan && echo 'ticks = "many"' >>badplan/runs/plan.toml
while IFS='|' read -r want shards message; do
    set +e
    "$LAB" merge mixed $shards >/dev/null 2>mixed.err; status=$?
    set -e
    [ $status -eq "$want" ] && grep -Eqx "quorvel-lab: $message" mixed.err ||
        fail "merge of $shards: status $status, not $want: $(cat mixed.err)"
    [ ! -e mixed ] || fail "the refused merge of $shards wrote mixed/"
done <<'CASES'
2|s0 other|'other' holds a different experiment from 's0'
1|badplan s0|badplan/runs/plan\.toml:[0-9]+:[0-9]+: unknown key 'condition\.ticks'
CASES

# ---- Ctrl-C keeps finished runs; the same command resumes ----
long=(run --seeds 1-12 --ticks 20000 --every 1000 --out long -j 2)
"$LAB" "${long[@]}" >long1.out 2>long1.err &
lab_pid=$!
some_finished() { [ "$(find long/runs/default -mindepth 1 -maxdepth 1 -type d ! -name '.quorvel-lab.*' 2>/dev/null | wc -l)" -ge 1 ]; }
wait_for 60 some_finished || fail "no run finished"
kill -INT $lab_pid
set +e
wait $lab_pid; status=$?
set -e
lab_pid=""
[ $status -eq 130 ] || fail "interrupted run exited $status: $(cat long1.err)"
kept=$(find long/runs/default -mindepth 1 -maxdepth 1 -type d ! -name '.quorvel-lab.*' | wc -l)
[ "$kept" -ge 1 ] && [ "$kept" -lt 12 ] || fail "interrupted with $kept of 12 runs finished"
grep -q "interrupted: $kept of 12 runs finished in long; the same command again resumes" long1.err ||
    fail "interrupt message: $(cat long1.err)"
[ ! -e long/bubbles.csv ] || fail "tables assembled from an interrupted run"
"$LAB" "${long[@]}" >long2.out 2>long2.err || fail "resume: $(cat long2.err)"
[ "$(cat long2.out)" = "12 runs in long ($((12 - kept)) run now, $kept finished before)" ] ||
    fail "resume: $(cat long2.out)"
[ -z "$(find long/runs -name '.quorvel-lab.*')" ] || fail "half-written runs left behind"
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
    got=$(grep "^default,$seed," moves/bubbles.csv | awk -F, '{printf "%s:%s:%s ", $3, $4, $5}')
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
    [ "$(grep -c "^default,$seed,30,3,2," moves/people.csv)" -eq 12 ] || fail "person 3 not in bubble 2 at tick 30"
    [ "$(grep -c "^default,$seed,40,3,0," moves/people.csv)" -eq 12 ] || fail "person 3 not back in bubble 0 at tick 40"
    # Two generations of traits: at the start and at the regeneration.
    [ "$(grep -c "^default,$seed,1,40," moves/traits.csv)" -eq 20 ] || fail "traits of the regenerated population"
done
[ "$(tail -n +2 moves/people.csv | wc -l)" -eq $((2 * 7 * 20 * 12)) ] || fail "people.csv rows"
grep -q '"regenerate": true' moves/experiment.json || fail "experiment.json lacks the interventions"

# ---- figures ----
"$LAB" plot moves >plot.out 2>plot.err || fail "plot: $(cat plot.err)"
for f in similarity consensus activity_share final_strengths; do
    [ "$(head -c 8 "moves/$f.png" | od -An -tx1 | tr -d ' ')" = "89504e470d0a1a0a" ] || fail "$f.png is not a PNG"
    grep -q '<svg' "moves/$f.svg" || fail "$f.svg is not an SVG"
done

# ---- today's bytes at the default parameters ----
# tests/golden/lab holds the tables this experiment gave before the model had
# parameters. The new tables compared in the old columns, with the changes made
# on purpose undone: no partakers gave avg_strength 0; summary means were over
# records (checked by hand in the unit tests); no consensus rows.
project() {  # project TABLE GOLDEN_TABLE
    awk -F, -v header="$(head -1 "$2")" '
        NR == 1 { n = split(header, want, ","); for (i = 1; i <= NF; i++) at[$i] = i; print header; next }
        at["metric"] && $at["metric"] == "consensus" { next }
        {
            line = ""
            for (i = 1; i <= n; i++) {
                v = $at[want[i]]
                if (want[i] == "avg_strength" && v == "") v = 0
                if (want[i] == "mean") v = ""
                line = line (i > 1 ? "," : "") v
            }
            print line
        }' "$1"
}
"$LAB" run "$GOLDEN/experiment.toml" --out golden -j 2 >/dev/null 2>golden.err || fail "golden: $(cat golden.err)"
for t in bubbles activities people summary; do
    [ "$(project "golden/$t.csv" "$GOLDEN/$t.csv")" = "$(project "$GOLDEN/$t.csv" "$GOLDEN/$t.csv")" ] ||
        fail "$t.csv at the default parameters differs from tests/golden/lab/$t.csv"
done

# ---- conditions and a sweep, seeds paired across them ----
cat >study.toml <<'TOML'
seeds = "1-3"
ticks = 40
every = 10

[sweep]
revival_strength = [0.2, 0.5]

[[condition]]
name = "control"

[[condition]]
name = "move3"
[[condition.intervention]]
tick = 20
move = { person = 3, bubble = 2 }
TOML
"$LAB" run study.toml --out study -j 2 >study.out 2>study.err || fail "study: $(cat study.err)"
[ "$(cat study.out)" = "12 runs in study (12 run now, 0 finished before)" ] || fail "study: $(cat study.out)"
[ "$(tail -n +2 study/conditions.csv | cut -d, -f1-2 | tr '\n' ' ')" = '"control,revival_strength=0.2" "control,revival_strength=0.5" "move3,revival_strength=0.2" "move3,revival_strength=0.5" ' ] ||
    fail "conditions: $(cat study/conditions.csv)"
grep -q ',0.5,1.5,2,tick=20 move person=3 bubble=2,move3,0.5$' study/conditions.csv || fail "intervention in conditions.csv"
head -1 study/conditions.csv | grep -q ',interventions,base,revival_strength$' || fail "no sweep columns: $(head -1 study/conditions.csv)"
# The same seed, the same population in every condition; the move changes
# nothing before tick 20, and at the default revival the control is today's run.
rows() { awk -F, -v c="$2" -v s="$3" 'index($0, c) == 1 && $3 == s' "$1" | sed 's/^"[^"]*",//'; }
[ "$(rows study/traits.csv '"control,revival_strength=0.2"' 2 | cut -d, -f2- )" = \
  "$(rows study/traits.csv '"move3,revival_strength=0.5"' 2 | cut -d, -f2-)" ] || fail "seeds not paired"
[ "$(rows study/bubbles.csv '"control,revival_strength=0.2"' 1 | awk -F, '$2 < 20')" = \
  "$(rows study/bubbles.csv '"move3,revival_strength=0.2"' 1 | awk -F, '$2 < 20')" ] || fail "move changed ticks before 20"
"$LAB" run --seeds 1-3 --ticks 40 --every 10 --out plain -j 2 >/dev/null 2>&1 || fail "plain run"
[ "$(rows study/bubbles.csv '"control,revival_strength=0.2"' 1)" = "$(grep '^default,1,' plain/bubbles.csv | cut -d, -f2-)" ] ||
    fail "control at the default parameters is not the plain run"
# A subset; then more seeds and a new condition rerun only what is new.
"$LAB" run study.toml --out study --conditions move3 -j 2 >subset.out 2>subset.err || fail "subset: $(cat subset.err)"
[ "$(cat subset.out)" = "6 runs in study (0 run now, 6 finished before)" ] || fail "subset: $(cat subset.out)"
[ "$(tail -n +2 study/bubbles.csv | cut -d'"' -f2 | sort -u | tr '\n' ' ')" = "move3,revival_strength=0.2 move3,revival_strength=0.5 " ] ||
    fail "subset tables hold other conditions"
sed -i 's/seeds = "1-3"/seeds = "1-4"/' study.toml
printf '\n[[condition]]\nname = "regen"\n[[condition.intervention]]\ntick = 30\nregenerate = true\n' >>study.toml
"$LAB" run study.toml --out study -j 2 >grown.out 2>grown.err || fail "grown: $(cat grown.err)"
[ "$(cat grown.out)" = "24 runs in study (12 run now, 12 finished before)" ] || fail "grown: $(cat grown.out)"
[ "$(grep -c '"status": 0' study/experiment.json)" -eq 3 ] || fail "experiment.json lacks invocations"
grep -q '"commit": "' study/experiment.json || fail "experiment.json lacks the commit"

# ---- damaged data is refused by name; --redo-damaged runs it again ----
head -c 100 study/runs/move3,revival_strength=0.5/2/bubbles.csv >cut.csv
mv cut.csv study/runs/move3,revival_strength=0.5/2/bubbles.csv
cp study/bubbles.csv bubbles.before
set +e
"$LAB" run study.toml --out study -j 2 >/dev/null 2>damaged.err; status=$?
set -e
[ $status -eq 1 ] || fail "damaged run: status $status"
[ "$(wc -l <damaged.err)" -eq 1 ] || fail "damaged run: $(cat damaged.err)"
grep -q "condition 'move3,revival_strength=0.5', seed 2: bubbles.csv is 100 bytes" damaged.err || fail "damaged: $(cat damaged.err)"
cmp -s bubbles.before study/bubbles.csv || fail "a refused run rewrote bubbles.csv"
"$LAB" run study.toml --out study -j 2 --redo-damaged >redo.out 2>redo.err || fail "redo: $(cat redo.err)"
[ "$(cat redo.out)" = "24 runs in study (1 run now, 23 finished before)" ] || fail "redo: $(cat redo.out)"
cmp -s bubbles.before study/bubbles.csv || fail "the redone run differs"
echo garbage >>study/summary.csv
set +e
"$LAB" plot study --out figs >/dev/null 2>plotbad.err; status=$?
set -e
[ $status -eq 1 ] && grep -q "summary.csv" plotbad.err && [ "$(wc -l <plotbad.err)" -eq 1 ] ||
    fail "plot of a damaged table: $status $(cat plotbad.err)"
for i in 0 1; do "$LAB" run study.toml --out "sh$i" --shard "$i/2" -j 1 >/dev/null 2>&1 || fail "shard $i/2"; done
rm sh1/runs/regen,revival_strength=0.5/4/summary.csv
set +e
"$LAB" merge whole sh0 sh1 >/dev/null 2>mergebad.err; status=$?
set -e
[ $status -eq 1 ] && grep -q "in sh1: condition 'regen,revival_strength=0.5', seed 4: summary.csv is missing" mergebad.err ||
    fail "merge of a damaged shard: $status $(cat mergebad.err)"

# ---- a user's file is never overwritten; one process per folder ----
mkdir mine && echo "my notes" >mine/bubbles.csv
expect_refusal_kept() {
    set +e
    "$LAB" run --seeds 1 --ticks 5 --out mine >/dev/null 2>mine.err; local status=$?
    set -e
    [ $status -eq 2 ] && grep -qx "quorvel-lab: mine/bubbles.csv was not written by quorvel-lab: move it away or choose another --out" mine.err ||
        fail "foreign file: $status $(cat mine.err)"
    [ "$(cat mine/bubbles.csv)" = "my notes" ] || fail "the user's bubbles.csv was changed"
}
expect_refusal_kept
"$LAB" run --seeds 1-40 --ticks 20000 --every 1000 --out busy -j 1 >/dev/null 2>&1 &
lab_pid=$!
wait_for 30 test -s busy/runs/lock || fail "no lock file"
set +e
"$LAB" run --seeds 1-40 --ticks 20000 --every 1000 --out busy -j 1 >/dev/null 2>busy.err; status=$?
set -e
[ $status -eq 1 ] && grep -qx "quorvel-lab: busy is in use by quorvel-lab process $lab_pid (busy/runs/lock): wait for it to end or stop it" busy.err ||
    fail "second process: $status $(cat busy.err)"
kill -TERM $lab_pid; wait $lab_pid || true; lab_pid=""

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
expect_refusal 2 "unknown subcommand 'bogus'" bogus
printf '[parameters]
peer_factor = [1.3, 0.7]
' >band.toml
printf '[parameters]
repeat_divisor = 0
' >divisor.toml
printf '[sweep]
drop_below = [0.05, nan]
' >nan.toml
printf '[[condition]]
name = "a/b"
' >name.toml
expect_refusal 2 "band.toml:2:15: 'peer_factor' has its low end above its high end" run band.toml --out refused
expect_refusal 2 "divisor.toml:2:18: 'repeat_divisor' must be above 0" run divisor.toml --out refused
expect_refusal 2 "nan.toml:2:21: 'drop_below' must be a finite number" run nan.toml --out refused
expect_refusal 2 "name.toml:2:8: 'name' must be" run name.toml --out refused
expect_refusal 2 "--conditions: no condition 'nope'" run --conditions nope --out refused
# A folder of another experiment is left as it was.
before=$(cd j1 && find . -type f -exec md5sum {} + | sort)
expect_refusal 2 "j1 holds the runs of a different experiment" run --seeds 1-6 --ticks 201 --every 20 --out j1
[ "$(cd j1 && find . -type f -exec md5sum {} + | sort)" = "$before" ] || fail "a refused run changed j1"

echo "lab: ok"
