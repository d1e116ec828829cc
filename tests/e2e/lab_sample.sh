#!/usr/bin/env bash
# quorvel-lab explores: a Sobol design run and analysed into sensitivity.csv
# and its figure, a Morris design's effects, moves chosen by what people are
# in interventions.csv, and a sampled experiment's refusals.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/lib/lab.bash"
lab_begin lab-sample "$1"
cd "$WORK"

# ---- Sobol: n (k + 2) conditions, analysed into indices for every number ----
cat >sobol.toml <<'TOML'
seeds = "1-3"
ticks = 100
every = 20
[sample]
method = "sobol"
n = 8
peer_factor_low = [0.4, 0.7]
revival_strength = [0.05, 0.4]
[analysis]
outcomes = [{ series = "consensus", statistic = "mean" }, { series = "similarity", statistic = "final", bubble = 0 }]
TOML
"$LAB" run sobol.toml --out sobol -j 2 >/dev/null 2>run.err || fail "run: $(cat run.err)"
[ "$(tail -n +2 sobol/conditions.csv | wc -l)" -eq $((8 * (2 + 2))) ] || fail "a Sobol design of n (k + 2) points"
[ "$(sed -n 2p sobol/conditions.csv | cut -d, -f1)" = "sample-00001" ] || fail "points named sample-00001 ..."
"$LAB" analyze sobol >analyze.out 2>analyze.err || fail "analyze: $(cat analyze.err)"
grep -qx 'sobol/sensitivity.csv' analyze.out || fail "analyze did not name sensitivity.csv: $(cat analyze.out)"
[ "$(head -1 sobol/sensitivity.csv)" = \
  "condition,outcome,from,to,method,number,low,high,s1,s1_low,s1_high,st,st_low,st_high,mu_star,mu,sigma" ] ||
    fail "sensitivity.csv header: $(head -1 sobol/sensitivity.csv)"
# Two outcomes x two numbers; similarity never changes without moves: no indices.
[ "$(tail -n +2 sobol/sensitivity.csv | wc -l)" -eq 4 ] || fail "sensitivity.csv rows: $(cat sobol/sensitivity.csv)"
grep -q '"consensus mean, all bubbles",0,100,sobol,revival_strength,0.05,0.4,[-0-9.e]*,' sobol/sensitivity.csv ||
    fail "no index for revival_strength: $(cat sobol/sensitivity.csv)"
grep -q 'similarity final, bubble 0",0,100,sobol,peer_factor_low,0.4,0.7,,,,,,,,,$' sobol/sensitivity.csv ||
    fail "an outcome that does not vary has indices: $(cat sobol/sensitivity.csv)"
grep -q '<h2>Sensitivity</h2>' sobol/report.html || fail "report.html has no sensitivity section"
grep -q '<svg' sobol/sensitivity.svg || fail "no figure"
grep -q '"sample": {"method": "sobol", "n": 8' sobol/experiment.json || fail "experiment.json lacks the design"

# Two shards merged carry the design to analyze: the same indices.
for i in 0 1; do
    "$LAB" run sobol.toml --shard $i/2 --out shard$i -j 1 >/dev/null 2>run.err || fail "shard $i: $(cat run.err)"
done
"$LAB" merge merged shard0 shard1 >/dev/null 2>merge.err || fail "merge: $(cat merge.err)"
"$LAB" analyze merged >/dev/null 2>analyze.err || fail "analyze merged: $(cat analyze.err)"
[ "$(grep '"consensus mean, all bubbles"' merged/sensitivity.csv)" = \
  "$(grep '"consensus mean, all bubbles"' sobol/sensitivity.csv)" ] || fail "merged shards give other indices"

# ---- Morris: trajectories of k + 1 ----
sed -e 's/"sobol"/"morris"/' -e 's/^n = 8/n = 4\nlevels = 4/' sobol.toml >morris.toml
"$LAB" run morris.toml --out morris -j 2 >/dev/null 2>run.err || fail "run morris: $(cat run.err)"
[ "$(tail -n +2 morris/conditions.csv | wc -l)" -eq $((4 * 3)) ] || fail "a Morris design of n (k + 1) points"
"$LAB" analyze morris >/dev/null 2>analyze.err || fail "analyze morris: $(cat analyze.err)"
grep -q 'morris,revival_strength,0.05,0.4,,,,,,,[0-9.e-]*,[0-9.e-]*,[0-9.e-]*$' morris/sensitivity.csv ||
    fail "no mu*, mu, sigma: $(cat morris/sensitivity.csv)"

# ---- moves by attribute: who and where, in interventions.csv ----
cat >moves.toml <<'TOML'
seeds = "1-2"
ticks = 20
[[intervention]]
tick = 5
move = { person = { highest = "agreeableness" }, bubble = "next" }
TOML
"$LAB" run moves.toml --out moves -j 1 >/dev/null 2>run.err || fail "run moves: $(cat run.err)"
[ "$(head -1 moves/interventions.csv)" = "condition,seed,tick,person,left,joined,tied" ] || fail "interventions.csv header"
# Seed 1's most agreeable person, from traits.csv; it starts in bubble id / 5.
top=$(awk -F, '$2 == 1 && NR > 1 && (best == "" || $6 > best) {best = $6; id = $5} END {print id}' moves/traits.csv)
[ "$(sed -n 2p moves/interventions.csv)" = "default,1,5,$top,$((top / 5)),$(((top / 5 + 1) % 4)),1" ] ||
    fail "seed 1's move: $(sed -n 2p moves/interventions.csv), expected person $top"

# ---- refusals: one line with the place, status 2, nothing written ----
refuse() {  # refuse EXPECTED_MESSAGE_PART: the last file written is refused
    set +e
    "$LAB" run bad.toml --out refused >out.txt 2>err.txt
    local status=$?
    set -e
    [ $status -eq 2 ] || fail "status $status for $(cat bad.toml)"
    [ "$(wc -l <err.txt)" -eq 1 ] || fail "not one line: $(cat err.txt)"
    grep -qF "$1" err.txt || fail "expected '$1', got: $(cat err.txt)"
    [ ! -e refused ] || fail "something was written for $(cat bad.toml)"
}
printf '[sample]\nmethod = "fast"\nn = 8\nrevival_strength = [0.1, 0.2]\n' >bad.toml
refuse "bad.toml:2:10: 'method' must be"
printf '[sample]\nmethod = "lhs"\nn = 8\nrevival_strength = [0.1, 1.2]\n' >bad.toml
refuse "bad.toml:4:20: 'sample.revival_strength' reaches 1.2"
printf '[[intervention]]\ntick = 1\nmove = { person = { lowest = "Knitting" }, bubble = 1 }\n' >bad.toml
refuse "bad.toml:3:30: 'lowest' 'Knitting' is not a trait or an activity"
echo "lab_sample: all passed"
