#!/bin/bash
# A researcher's study end to end, timed: peer_factor over four bands crossed
# with a control and twenty "move person P to bubble 2 at tick 500"
# conditions, 40 seeds of 1,500 ticks recorded every 10 (3,360 runs, 5 M
# ticks; 2 M bubble values for plot). Prints run's wall time, then analyze's
# (with outcomes.csv and interactions.csv, an outcome at the bubble joined)
# and plot's wall time and peak memory (goals: analyze within 10 s and 300 MB,
# plot within 60 s).
#   bench/lab_study_measure.sh [build-dir=build] [jobs=cores]
# The figures are only as steady as the machine is idle: the load average is printed too.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
JOBS=${2:-$(nproc)}
[ -x "$BUILD/quorvel-lab" ] || { echo "missing $BUILD/quorvel-lab (cmake --build $BUILD --target quorvel-lab)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

{
    cat <<'TOML'
seeds = "1-40"
ticks = 1500
every = 10

[sweep]
peer_factor = [[0.7, 1.3], [0.5, 1.5], [0.3, 1.7], [0.1, 1.9]]

[analysis]
control = "control"
from = 500
outcomes = [
  { series = "consensus", statistic = "mean", bubble = "all" },
  { series = "consensus", statistic = "mean", bubble = 2 },
  { series = "consensus", statistic = "mean", bubble = "joined" },
  { series = "similarity", statistic = "mean", bubble = 2 },
  { series = "population", statistic = "final", bubble = 2 },
  { series = "share", activity = "Fishing", statistic = "mean", bubble = 2 },
]

[[condition]]
name = "control"
TOML
    for p in $(seq 0 19); do
        printf '\n[[condition]]\nname = "move%s"\n[[condition.intervention]]\ntick = 500\nmove = { person = %s, bubble = 2 }\n' "$p" "$p"
    done
} >"$WORK/study.toml"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
# On a busy machine the wall time is the load's; the CPU time (user + system) holds better.
timed() {  # timed NAME COMMAND...: "wall_seconds cpu_seconds peak_MB"
    local name=$1; shift
    /usr/bin/time -f '%e %U %S %M' -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/err.txt" ||
        { echo "$name failed: $(tail -1 "$WORK/err.txt")" >&2; exit 1; }
    awk '{printf "%.2f %.2f %.1f\n", $1, $2 + $3, $4 / 1024}' "$WORK/time.txt"
}
read -r run_s run_cpu _ < <(timed run "$BUILD/quorvel-lab" run "$WORK/study.toml" --out "$WORK/study" -j "$JOBS")
read -r analyze_s analyze_cpu analyze_mb < <(timed analyze "$BUILD/quorvel-lab" analyze "$WORK/study")
mkdir "$WORK/figures"
read -r plot_s plot_cpu plot_mb < <(timed plot "$BUILD/quorvel-lab" plot "$WORK/study" --control control --out "$WORK/figures")
rows=$(($(wc -l <"$WORK/study/effects.csv") - 1))
tables=$(du -m --apparent-size -c "$WORK"/study/*.csv | tail -1 | cut -f1)
printf '\n%-64s %8s %8s %8s\n' "84 conditions x 40 seeds x 1,500 ticks, every 10 ($tables MB of tables)" "wall s" "CPU s" "peak MB"
printf '%-64s %8s %8s %8s\n' "run -j $JOBS (3,360 runs; CPU: with its workers)" "$run_s" "$run_cpu" ""
runs=$(($(wc -l <"$WORK/study/outcomes.csv") - 1))
interactions=$(($(wc -l <"$WORK/study/interactions.csv") - 1))
printf '%-64s %8s %8s %8s\n' "analyze ($rows effects, $runs run values, $interactions interactions; goal: 10 s, 300 MB)" \
    "$analyze_s" "$analyze_cpu" "$analyze_mb"
printf '%-64s %8s %8s %8s\n' "plot --control control ($(ls "$WORK/figures" | grep -c svg) figures; goal: 60 s)" "$plot_s" "$plot_cpu" "$plot_mb"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
