#!/usr/bin/env bash
# The researcher's own question: outcomes at the bubble a move joined or
# left, recomputed here from bubbles.csv and interventions.csv; outcomes.csv
# read by R (and lme4 when installed); interactions.csv against R's
# friedman.test and aov(... + Error(seed/level)); ties counted; refusals.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/lib/lab.bash"
lab_begin lab-question-e2e "$1"

PYTHON=python3
[ -x /usr/bin/python3 ] && PYTHON=/usr/bin/python3
"$PYTHON" -c 'import scipy' 2>/dev/null || fail "no SciPy: apt-get install python3-scipy (scripts/deps.sh lists it)"
command -v Rscript >/dev/null || fail "no R: apt-get install r-base-core (scripts/deps.sh lists it)"
cd "$WORK"

cat >question.toml <<'EOF2'
question = "Does moving the most agreeable person into the emptiest bubble raise that bubble's consensus, and does it depend on peer influence?"
seeds = "1-8"
ticks = 300
every = 10

[sweep]
peer_factor = [[0.7, 1.3], [0.5, 1.5]]
revival_strength = [0.1, 0.2, 0.3]

[analysis]
control = "control"
from = 100
outcomes = [
  { series = "consensus", statistic = "mean", bubble = "joined" },
  { series = "population", statistic = "final", bubble = "left" },
  { series = "consensus", statistic = "mean", bubble = 2 },
]

[[condition]]
name = "control"

[[condition]]
name = "move"
[[condition.intervention]]
tick = 100
move = { person = { highest = "agreeableness" }, bubble = "emptiest" }
EOF2
"$LAB" run question.toml --out q -j 2 >/dev/null 2>run.err || fail "run: $(cat run.err)"
"$LAB" analyze q >analyze.out 2>analyze.err || fail "analyze: $(cat analyze.err)"
[ ! -s analyze.err ] || fail "analyze said: $(cat analyze.err)"
grep -qx 'q/outcomes.csv' analyze.out && grep -qx 'q/interactions.csv' analyze.out || fail "analyze named: $(cat analyze.out)"

# ---- joined and left, and outcomes.csv, recomputed from the tables ----
"$PYTHON" - >check.out 2>&1 <<'EOF2' || fail "joined/left disagree: $(cat check.out)"
import csv, math

bubbles = {}
for r in csv.DictReader(open("q/bubbles.csv")):
    bubbles.setdefault((r["condition"], int(r["seed"]), int(r["bubble"])), []).append(
        (int(r["tick"]), float(r["consensus"]) if r["consensus"] else math.nan, float(r["population"])))
def value(condition, seed, bubble, series, statistic, start=100, end=300):
    records = bubbles[(condition, seed, bubble)]
    column = 1 if series == "consensus" else 2
    if statistic == "final":
        return [r[column] for r in records if r[0] == end][0]
    total = weight = 0.0
    for i, r in enumerate(records):
        nxt = records[i + 1][0] if i + 1 < len(records) else end
        a, b = max(r[0], start), min(nxt, end)
        if b > a and not math.isnan(r[column]):
            total += r[column] * (b - a); weight += b - a
    return total / weight

moves = {(r["condition"], int(r["seed"])): r for r in csv.DictReader(open("q/interventions.csv"))}
# Every bubble holds five at tick 100: "emptiest" is a three-way tie, to the lowest other bubble.
assert all(m["tied"] == "3" for m in moves.values()), set(m["tied"] for m in moves.values())
rows = list(csv.DictReader(open("q/outcomes.csv")))
assert rows[0].keys() >= {"condition", "peer_factor", "revival_strength", "point", "seed", "outcome", "bubble",
                          "statistic", "from", "to", "resolved", "paired_with", "value"}, rows[0].keys()
checked = 0
for r in rows:
    if r["bubble"] not in ("joined", "left"):
        continue
    moved = r["paired_with"] or r["point"]
    m = moves[(moved, int(r["seed"]))]
    b = int(m[r["bubble"]])
    assert int(r["resolved"]) == b, r
    expected = value(r["point"], int(r["seed"]), b, r["outcome"], r["statistic"])
    assert abs(float(r["value"]) - expected) < 1e-9, (r, expected)
    assert r["condition"] == ("control" if r["paired_with"] else "move"), r
    checked += 1
assert checked == 2 * 2 * 6 * 8, checked
for e in csv.DictReader(open("q/effects.csv")):
    if e["bubble"] != "joined":
        continue
    d = []
    for seed in range(1, 9):
        b = int(moves[(e["condition"], seed)]["joined"])
        d.append(value(e["condition"], seed, b, "consensus", "mean") - value(e["control"], seed, b, "consensus", "mean"))
    assert abs(float(e["difference"]) - sum(d) / len(d)) < 1e-9, (e["difference"], d)
print("ok", checked)
EOF2

# ---- interactions.csv against R ----
Rscript - >r.out 2>&1 <<'EOF2' || fail "interactions.csv disagrees with R: $(cat r.out)"
o <- read.csv("q/outcomes.csv", colClasses = c(peer_factor = "character"))
got <- read.csv("q/interactions.csv", colClasses = c(peer_factor = "character"))
# Equal within the tolerance, or both without a value (no spread, no test).
same <- function(a, b, tolerance = 1e-9) {
    if (is.na(a) || is.na(b)) is.na(a) && is.na(b) else abs(a - b) < tolerance
}
checked <- 0
for (i in seq_len(nrow(got))) {
    g <- got[i, ]
    key <- g$parameter
    held <- setdiff(c("peer_factor", "revival_strength"), key)
    pick <- o$outcome == g$outcome & o$bubble == g$bubble & o$statistic == g$statistic &
        as.character(o[[held]]) == as.character(g[[held]])
    mine <- o[pick & o$paired_with == "", ]
    theirs <- o[pick & o$paired_with != "", ]
    if (!(g$bubble %in% c("joined", "left"))) theirs <- o[pick & o$condition == "control", ]
    mine <- mine[mine$condition == "move", ]
    key_of <- function(d) paste(d$seed, d[[key]])
    d <- data.frame(seed = factor(mine$seed), level = factor(mine[[key]]),
                    x = mine[[key]], diff = mine$value - theirs$value[match(key_of(mine), key_of(theirs))])
    m <- xtabs(diff ~ seed + level, d)
    f <- friedman.test(m)
    stopifnot(same(g$friedman_chi2, unname(f$statistic)), same(g$friedman_p, f$p.value))
    if (all(apply(m, 1, function(r) length(unique(r)) == 1))) {  # no seed changes along the sweep: no F
        stopifnot(is.na(g$rm_f), is.na(g$friedman_chi2))
        checked <- checked + 1
        next
    }
    s <- summary(aov(diff ~ level + Error(seed / level), data = d))[["Error: seed:level"]][[1]]
    stopifnot(same(g$rm_f, s[["F value"]][1], 1e-8), same(g$rm_p, s[["Pr(>F)"]][1], 1e-8),
              g$rm_df1 == s[["Df"]][1], g$rm_df2 == s[["Df"]][2])
    # Greenhouse-Geisser by its definition: the double-centred covariance of the levels.
    S <- cov(unclass(m)); k <- ncol(S); C <- diag(k) - 1 / k
    D <- C %*% S %*% C
    eps <- min(1, sum(diag(D))^2 / ((k - 1) * sum(D^2)))
    stopifnot(abs(g$gg_epsilon - eps) < 1e-9,
              abs(g$gg_p - pf(s[["F value"]][1], eps * (k - 1), eps * (k - 1) * (nrow(m) - 1), lower.tail = FALSE)) < 1e-8)
    if (key == "revival_strength") {
        slopes <- sapply(split(d, d$seed), function(one) coef(lm(diff ~ as.numeric(x), data = one))[2])
        t <- t.test(slopes)
        stopifnot(abs(g$slope - mean(slopes)) < 1e-9, abs(g$slope_low - t$conf.int[1]) < 1e-9,
                  abs(g$slope_high - t$conf.int[2]) < 1e-9)
    }
    checked <- checked + 1
}
stopifnot(checked == 3 * (2 + 3))  # three outcomes; peer_factor at each of 3 revival strengths, and back
cat("ok", checked, "\n")
EOF2

# ---- outcomes.csv as it stands in a mixed model ----
if Rscript -e 'library(lme4)' >/dev/null 2>&1; then
    Rscript - >lmer.out 2>&1 <<'EOF2' || fail "lme4 on outcomes.csv: $(cat lmer.out)"
suppressMessages(library(lme4))
o <- read.csv("q/outcomes.csv")
one <- subset(o, outcome == "consensus" & bubble == "2")
fit <- lmer(value ~ condition * peer_factor + (1 | seed), data = one)
stopifnot(length(fixef(fit)) == 4)
EOF2
else
    echo "lab_question: lme4 not installed (r-cran-lme4), the mixed model left out"
fi
if "$PYTHON" -c 'import statsmodels' 2>/dev/null; then
    "$PYTHON" - >sm.out 2>&1 <<'EOF2' || fail "statsmodels on outcomes.csv: $(cat sm.out)"
import pandas as pd
import statsmodels.formula.api as smf
o = pd.read_csv("q/outcomes.csv", dtype={"peer_factor": str})
one = o[(o.outcome == "consensus") & (o.bubble == "2")]
fit = smf.mixedlm("value ~ condition * peer_factor", one, groups=one["seed"]).fit()
assert len(fit.fe_params) == 4, fit.fe_params
EOF2
else
    echo "lab_question: statsmodels not installed (python3-statsmodels), the mixed model in Python left out"
fi

# ---- the report: the question, the move in words, its ties, the correction, the interactions ----
md=q/report.md
[ "$(head -1 $md)" = "# Does moving the most agreeable person into the emptiest bubble raise that bubble's consensus, and does it depend on peer influence?" ] ||
    fail "report.md's title: $(head -1 $md)"
grep -q '"question": "Does moving the most agreeable' q/experiment.json || fail "experiment.json lacks the question"
grep -q '<title>Does moving the most agreeable' q/report.html || fail "report.html's title is not the question"
grep -qF '| move | tick 100: the most agreeable person into the emptiest other bubble |' $md || fail "the move is not in words"
grep -qF 'move: the choice was a tie in 48 of 48 runs, broken to the lowest id and the lowest-numbered bubble; the first move in the window joined bubble ' $md ||
    fail "the ties are not said: $(grep 'tie' $md)"
grep -qF 'The report holds ' $md && grep -qF 'in 3 families: Holm' $md || fail "the correction is not stated"
grep -qF '## consensus mean, the bubble joined (share of members)' $md || fail "no unit on the outcome"
grep -qF 'Does the difference from the control change along revival_strength?' $md || fail "no interactions in the report"
# correction = "all": one family, every p Holm over all rows.
sed 's/^from = 100$/from = 100\ncorrection = "all"/' question.toml >all.toml
"$LAB" run all.toml --out qall -j 2 >/dev/null 2>run.err || fail "run correction all: $(cat run.err)"
"$LAB" analyze qall >/dev/null 2>analyze.err || fail "analyze correction all: $(cat analyze.err)"
grep -qF 'in 1 family: Holm' qall/report.md || fail "correction all not stated"
"$PYTHON" - >holm.out 2>&1 <<'EOF2' || fail "correction all is not Holm over every row: $(cat holm.out)"
import csv
rows = [r for r in csv.DictReader(open("qall/effects.csv")) if r["p_t"]]
ps = sorted((float(r["p_t"]), float(r["p_t_holm"])) for r in rows)
running = 0
for i, (p, adjusted) in enumerate(ps):
    running = max(running, min(1, (len(ps) - i) * p))
    assert abs(adjusted - running) < 1e-12, (p, adjusted, running)
print("ok", len(ps))
EOF2

# ---- the moved person, from people.csv; a move that found nobody ----
cat >moved.toml <<'EOF2'
seeds = "1-6"
ticks = 300
every = 10
record_people = true
[analysis]
control = "control"
from = 100
outcomes = [{ series = "strength", activity = "Fishing", statistic = "mean", person = "moved" }]
[[condition]]
name = "control"
[[condition]]
name = "move"
[[condition.intervention]]
tick = 100
move = { person = { highest = "Fishing" }, bubble = "next" }
[[condition]]
name = "nobody"
EOF2
# Bubble 1 (people 5-9) emptied at tick 50: the move at 100 finds nobody in it.
for p in 5 6 7 8 9; do
    printf '[[condition.intervention]]\ntick = 50\nmove = { person = %s, bubble = 0 }\n' $p >>moved.toml
done
printf '[[condition.intervention]]\ntick = 100\nmove = { person = { lowest = "openness", in_bubble = 1 }, bubble = 0 }\n' >>moved.toml
"$LAB" run moved.toml --out moved -j 2 >/dev/null 2>run.err || fail "run moved: $(cat run.err)"
"$LAB" analyze moved >/dev/null 2>analyze.err || fail "analyze moved: $(cat analyze.err)"
"$PYTHON" - >moved.out 2>&1 <<'EOF2' || fail "the moved person's strength disagrees: $(cat moved.out)"
import csv
strength = {}
for r in csv.DictReader(open("moved/people.csv")):
    if r["activity"] == "Fishing":
        strength.setdefault((r["condition"], int(r["seed"]), int(r["person"])), []).append((int(r["tick"]), float(r["strength"])))
def mean(records, start=100, end=300):
    total = weight = 0.0
    for i, (t, v) in enumerate(records):
        nxt = records[i + 1][0] if i + 1 < len(records) else end
        a, b = max(t, start), min(nxt, end)
        if b > a:
            total += v * (b - a); weight += b - a
    return total / weight
moves = {(r["condition"], int(r["seed"])): r for r in csv.DictReader(open("moved/interventions.csv")) if r["tick"] == "100"}
d = []
for seed in range(1, 7):
    p = int(moves[("move", seed)]["person"])
    d.append(mean(strength[("move", seed, p)]) - mean(strength[("control", seed, p)]))
effects = {e["condition"]: e for e in csv.DictReader(open("moved/effects.csv"))}
assert abs(float(effects["move"]["difference"]) - sum(d) / 6) < 1e-9, (effects["move"]["difference"], d)
assert effects["nobody"]["n"] == "0" and "6 runs' moves found nobody to move: no value" in effects["nobody"]["note"], effects["nobody"]
assert all(moves[("nobody", s)]["person"] == "" for s in range(1, 7))
print("ok")
EOF2
grep -qF '| nobody | 0 (6 found nobody) |' moved/report.md || fail "report.md does not count the moves that found nobody"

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
    [ -z "$(ls -A "$1" | grep -E '^(effects|levels|outcomes|interactions|report)|^\.quorvel-lab\.')" ] || fail "analyze $* left files"
}
expect_refusal "outcome 'consensus mean, the bubble joined' needs a move in the window 150-300, and condition 'move,peer_factor=0.7-1.3,revival_strength=0.1' has none" \
    q --from 150
expect_refusal "--interaction 'drop_below': not swept in q \(swept: peer_factor, revival_strength\)" q --interaction drop_below
grep -v -e '^\[sweep\]' -e '^peer_factor' -e '^revival_strength' question.toml >flat.toml
"$LAB" run flat.toml --out flat --seeds 1-3 -j 2 >/dev/null 2>run.err || fail "run: $(cat run.err)"
expect_refusal "--interaction 'peer_factor': flat has no \[sweep\], so no effect can change along one" flat --interaction peer_factor
# A question too long or holding a control character: one line, status 2, nothing written.
long=$(head -c 2001 /dev/zero | tr '\0' a)
printf 'question = "%s"\n' "$long" >long.toml
printf 'question = "two\\nlines"\n' >lines.toml
for file in long lines; do
    set +e
    "$LAB" run $file.toml --out "out-$file" -j 1 >/dev/null 2>refusal.err; status=$?
    set -e
    [ $status -eq 2 ] && [ "$(wc -l <refusal.err)" -eq 1 ] && [ ! -e "out-$file" ] ||
        fail "$file.toml: status $status, $(cat refusal.err)"
done
grep -q "'question' holds a control character" refusal.err || fail "lines.toml: $(cat refusal.err)"
# The moved person without people.csv.
sed 's/^record_people = true$/record_people = false/' moved.toml >nopeople.toml
"$LAB" run nopeople.toml --out nopeople -j 2 >/dev/null 2>run.err || fail "run: $(cat run.err)"
expect_refusal "outcome 'strength\[Fishing\] mean, the moved person' follows the moved person in people.csv, which nopeople does not hold: run the experiment with record_people = true" nopeople
echo "lab_question: all passed"
