#!/usr/bin/env bash
# quorvel-lab analyze on a small swept study: the effects it writes agree
# with SciPy computed here from bubbles.csv itself, the report stands alone,
# and every refusal is one line with status 2 and nothing written.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/lib/lab.bash"
lab_begin lab-analyze-e2e "$1"

# Debian's Python, which python3-scipy installs into (an own python3 first on PATH may lack it).
PYTHON=python3
[ -x /usr/bin/python3 ] && PYTHON=/usr/bin/python3
"$PYTHON" -c 'import scipy' 2>/dev/null || fail "no SciPy: apt-get install python3-scipy (scripts/deps.sh lists it)"
cd "$WORK"

cat >study.toml <<'EOF2'
seeds = "1-8"
ticks = 120
every = 10

[sweep]
peer_factor = [[0.7, 1.3], [0.5, 1.5]]

[analysis]
control = "control"
from = 40
outcomes = [
  { series = "consensus", statistic = "mean", bubble = 2 },
  { series = "population", statistic = "final", bubble = 2 },
  { series = "similarity", statistic = "mean", bubble = "all" },
]

[[condition]]
name = "control"

[[condition]]
name = "move3"
[[condition.intervention]]
tick = 40
move = { person = 3, bubble = 2 }

[[condition]]
name = "move7"
[[condition.intervention]]
tick = 40
move = { person = 7, bubble = 2 }
EOF2
"$LAB" run study.toml --out study -j 2 >/dev/null 2>run.err || fail "run: $(cat run.err)"

"$LAB" analyze study >analyze.out 2>analyze.err || fail "analyze: $(cat analyze.err)"
[ ! -s analyze.err ] || fail "analyze said: $(cat analyze.err)"
printf 'study/%s\n' effects.csv levels.csv outcomes.csv interactions.csv report.html report.md | cmp -s - analyze.out ||
    fail "analyze named: $(cat analyze.out)"
# 2 conditions x 2 sweep points x 3 outcomes, each against the control at its own point.
[ "$(wc -l <study/effects.csv)" -eq 13 ] || fail "effects.csv has $(wc -l <study/effects.csv) lines, not 13"
[ "$(wc -l <study/levels.csv)" -eq 19 ] || fail "levels.csv has $(wc -l <study/levels.csv) lines, not 19"

# ---- every effect recomputed from bubbles.csv with SciPy ----
"$PYTHON" - >check.out 2>&1 <<'EOF2' || fail "effects.csv disagrees with SciPy: $(cat check.out)"
import csv, math
import numpy as np
from scipy import stats

rows = list(csv.DictReader(open("study/bubbles.csv")))
def outcome(condition, seed, series, bubble, statistic, start=40, end=120):
    records = {}
    for r in rows:
        if r["condition"] == condition and r["seed"] == str(seed):
            b = int(r["bubble"])
            if bubble == "all" or b == int(bubble):
                records.setdefault(int(r["tick"]), []).append(float(r[series]) if r[series] else math.nan)
    ticks = sorted(records)
    value = {t: np.nanmean(records[t]) for t in ticks}
    if statistic == "final":
        return value[end]
    # Each record stands until the next; the one at the end counts for no time.
    total = weight = 0.0
    for i, t in enumerate(ticks):
        nxt = ticks[i + 1] if i + 1 < len(ticks) else end
        a, b = max(t, start), min(nxt, end)
        if b > a and not math.isnan(value[t]):
            total += value[t] * (b - a); weight += b - a
    return total / weight

effects = list(csv.DictReader(open("study/effects.csv")))
families = {}
signed_rank = 0
for e in effects:
    mine = np.array([outcome(e["condition"], s, e["outcome"], e["bubble"], e["statistic"]) for s in range(1, 9)])
    theirs = np.array([outcome(e["control"], s, e["outcome"], e["bubble"], e["statistic"]) for s in range(1, 9)])
    assert e["control"] == "control," + e["condition"].split(",", 1)[1], e["control"]
    d = mine - theirs
    assert abs(float(e["difference"]) - d.mean()) < 1e-9, (e, d.mean())
    assert int(e["n"]) == 8
    if np.std(d) > 0:
        t = stats.ttest_rel(mine, theirs)
        low, high = stats.t.interval(0.95, 7, loc=d.mean(), scale=stats.sem(d))
        assert abs(float(e["p_t"]) - t.pvalue) < 1e-9, (e["p_t"], t.pvalue)
        assert abs(float(e["ci_low"]) - low) < 1e-9 and abs(float(e["ci_high"]) - high) < 1e-9
        assert abs(float(e["d_z"]) - d.mean() / d.std(ddof=1)) < 1e-9
        families.setdefault((e["outcome"], e["bubble"], e["statistic"]), []).append((t.pvalue, float(e["p_t_holm"])))
    else:
        assert e["p_t"] == "" and e["d_z"] == "" and e["note"], e
    if np.all(d != 0) and len(set(np.abs(d))) == len(d):  # SciPy is exact only without zeros and ties
        assert abs(float(e["p_wilcoxon"]) - stats.wilcoxon(d, method="exact").pvalue) < 1e-9
        assert e["wilcoxon"] == "exact"
        signed_rank += 1
# Holm by hand within each outcome and statistic.
for pairs in families.values():
    m = len(pairs); ordered = sorted(pairs); running = 0
    for i, (p, adjusted) in enumerate(ordered):
        running = max(running, min(1, (m - i) * p))
        assert abs(adjusted - running) < 1e-9, (pairs, adjusted, running)
assert signed_rank > 0 and families, "nothing compared"
print("ok", len(effects))
EOF2

# ---- shards merged: the same sweep points, [analysis] and effects as one run ----
for i in 0 1; do
    "$LAB" run study.toml --out "shard$i" --shard "$i/2" -j 1 >/dev/null 2>run.err || fail "shard $i: $(cat run.err)"
done
"$LAB" merge merged shard0 shard1 >/dev/null 2>merge.err || fail "merge: $(cat merge.err)"
"$LAB" analyze merged >/dev/null 2>analyze.err || fail "analyze merged: $(cat analyze.err)"
cmp -s study/effects.csv merged/effects.csv || fail "merged effects differ: $(diff study/effects.csv merged/effects.csv | head -4)"
cmp -s study/conditions.csv merged/conditions.csv || fail "merged conditions.csv differs"

# ---- compressed tables: the same effects ----
"$LAB" run study.toml --out packed --compress gzip -j 2 >/dev/null 2>run.err || fail "run --compress: $(cat run.err)"
[ -f packed/bubbles.csv.gz ] && [ ! -e packed/bubbles.csv ] || fail "run --compress wrote no bubbles.csv.gz"
"$LAB" analyze packed >/dev/null 2>analyze.err || fail "analyze compressed: $(cat analyze.err)"
cmp -s study/effects.csv packed/effects.csv || fail "compressed effects differ: $(diff study/effects.csv packed/effects.csv | head -4)"

# ---- the report: one file, nothing from outside, the numbers of effects.csv ----
grep -q '<svg' study/report.html || fail "report.html has no figure"
! grep -qiE "(src|href)=|@import|url\((https?:|//)" study/report.html || fail "report.html refers outside itself"
grep -q 'Holm' study/report.html || fail "report.html has no methods paragraph"
grep -q '^| move3,peer_factor=0.5-1.5 | 8 |' study/report.md || fail "report.md lacks move3's row"

# ---- flags over [analysis]; names a researcher types ----
"$LAB" analyze study --control 'control,peer_factor=0.7-1.3' --from 0 --to 120 >/dev/null 2>analyze.err ||
    fail "analyze with one control: $(cat analyze.err)"
grep -q '^"move3,peer_factor=0.5-1.5",move3,0.5-1.5,"control,peer_factor=0.7-1.3",consensus,,2,mean,0,120,8,' \
    study/effects.csv || fail "one named control is not every point's: $(head -3 study/effects.csv)"
# Before the move at tick 40 the runs are the same: no difference and no test.
"$LAB" analyze study --from 0 --to 40 >/dev/null 2>analyze.err || fail "analyze before the move: $(cat analyze.err)"
grep -q 'every paired difference is the same' study/effects.csv || fail "identical runs got a test"
! grep -qi 'nan' study/effects.csv study/levels.csv study/report.md || fail "NaN written"

# ---- refusals: one line, status 2, nothing written ----
expect_refusal() {  # expect_refusal MESSAGE_REGEX DIR ARGS...
    local pattern=$1; shift
    rm -f "$1"/effects.csv "$1"/levels.csv "$1"/outcomes.csv "$1"/interactions.csv "$1"/report.html "$1"/report.md
    set +e
    "$LAB" analyze "$@" >refusal.out 2>refusal.err; local status=$?
    set -e
    [ $status -eq 2 ] || fail "analyze $* exited $status, not 2: $(cat refusal.err)"
    [ "$(wc -l <refusal.err)" -eq 1 ] || fail "analyze $*: not one line: $(cat refusal.err)"
    grep -qE "^quorvel-lab: $pattern" refusal.err || fail "analyze $*: $(cat refusal.err)"
    [ ! -s refusal.out ] || fail "analyze $*: wrote to stdout"
    [ -z "$(ls -A "$1" | grep -E '^(effects|levels|outcomes|interactions|report)|^\.quorvel-lab\.')" ] || fail "analyze $* left files: $(ls "$1")"
}
expect_refusal "--control 'placebo' is no condition in study \(there are: 'control', 'move3', 'move7'\)" \
    study --control placebo
expect_refusal "--to = 500 is after the runs' last tick \(120\)" study --to 500
expect_refusal "--from = 90 is not before --to = 60" study --from 90 --to 60
expect_refusal "--from must be a tick: a whole number, 0 or more" study --from -5
expect_refusal "--from = 120 is not before the run's last tick = 120" study --from 120
expect_refusal "the window 40-55: no record at tick 55 in study/bubbles.csv \(records are at tick 0, every 10" \
    study --to 55

cat >picked.toml <<'EOF2'
seeds = "1-3"
ticks = 30
every = 10
[analysis]
control = "default"
outcomes = [{ series = "picked", activity = "Fishing", statistic = "mean" }]
[[condition]]
name = "default"
[[condition]]
name = "slower"
parameters = { repeat_divisor = 3 }
EOF2
"$LAB" run picked.toml --out picked -j 2 >/dev/null 2>run.err || fail "run: $(cat run.err)"
expect_refusal "outcome 'picked\[Fishing\] mean, all bubbles' has no value in the window 0-10 in any run \(picked counts" \
    picked --to 10

"$LAB" run study.toml --out single --seeds 4 --conditions control -j 1 >/dev/null 2>run.err || fail "run: $(cat run.err)"
expect_refusal "single holds 1 seed: a paired interval needs at least two" single

# A folder from before analyze: its experiment.json has no [analysis] (its manifest updated to match).
cp -r study older
sed -i 's/^    "analysis": .*$//' older/experiment.json
sum=$(sha256sum older/experiment.json | cut -d' ' -f1)
bytes=$(stat -c %s older/experiment.json)
lines=$(wc -l <older/experiment.json)
awk -F'\t' -v OFS='\t' -v s="$sum" -v b="$bytes" -v l="$lines" \
    '$1 == "experiment.json" {$2 = b; $3 = l; $4 = s} {print}' older/manifest.tsv >manifest && mv manifest older/manifest.tsv
expect_refusal "older/experiment.json was written by a quorvel-lab without analyze" older
echo "lab_analyze: all passed"
