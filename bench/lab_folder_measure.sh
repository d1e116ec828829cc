#!/bin/bash
# What a results folder costs on disk and in time, each way, side by side:
#  - a study of 2 conditions x 50 seeds x 50,000 ticks recorded every 25
#    (5 million ticks): bytes of its tables and of runs/, plain, with
#    --compress gzip, and with --prune-runs; the run's wall time plain against
#    compressed (goal: compression within 15 % of the time, tables at least
#    5 x smaller);
#  - plot's peak memory against a crafted bubbles.csv of many distinct keys
#    (refused at its bound), beside plot of the study itself.
#   bench/lab_folder_measure.sh [build-dir=build]   (STUDY_SEEDS, STUDY_TICKS to scale it)
# bench/lab_measure.sh runs it last.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
LAB="$BUILD/quorvel-lab"
[ -x "$LAB" ] || { echo "missing $LAB (cmake --build $BUILD --target quorvel-lab)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
SEEDS=${STUDY_SEEDS:-1-50}
TICKS=${STUDY_TICKS:-50000}
{ printf 'seeds = "%s"\nticks = %s\nevery = 25\n' "$SEEDS" "$TICKS"
  printf '[[condition]]\nname = "control"\n[[condition]]\nname = "move3"\n'
  printf '[[condition.intervention]]\ntick = 100\nmove = { person = 3, bubble = 2 }\n'; } >"$WORK/study.toml"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
seconds() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b - a) / 1e9}'; }
study() {  # study NAME FLAGS...: wall seconds of the run
    local name=$1; shift
    local start end
    start=$(date +%s%N)
    "$LAB" run "$WORK/study.toml" --out "$WORK/$name" -j 2 "$@" >/dev/null 2>"$WORK/$name.err" ||
        { echo "run $name failed: $(cat "$WORK/$name.err")" >&2; exit 1; }
    end=$(date +%s%N)
    seconds "$start" "$end"
}
tables_bytes() { find "$1" -maxdepth 1 -type f \( -name '*.csv' -o -name '*.csv.gz' \) -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }
runs_bytes() { [ -d "$1/runs" ] && du -sb "$1/runs" | cut -f1 || echo 0; }
all_bytes() { du -sb "$1" | cut -f1; }

# Alternated, so a machine growing busier slows both alike.
: >"$WORK/plain.times"; : >"$WORK/gzip.times"
for round in 1 2; do
    rm -rf "$WORK/plain" "$WORK/gzip"
    study plain >>"$WORK/plain.times"
    study gzip --compress gzip >>"$WORK/gzip.times"
done
study pruned --compress gzip --prune-runs >/dev/null
for t in bubbles activities traits summary conditions; do
    zcat "$WORK/gzip/$t.csv.gz" | cmp -s - "$WORK/plain/$t.csv" || { echo "gzip/$t.csv.gz differs from plain/$t.csv" >&2; exit 1; }
done
plain_time=$(sort -g "$WORK/plain.times" | head -1)
gzip_time=$(sort -g "$WORK/gzip.times" | head -1)
awk -v pt="$(tables_bytes "$WORK/plain")" -v pr="$(runs_bytes "$WORK/plain")" -v pa="$(all_bytes "$WORK/plain")" \
    -v gt="$(tables_bytes "$WORK/gzip")" -v gr="$(runs_bytes "$WORK/gzip")" -v ga="$(all_bytes "$WORK/gzip")" \
    -v xt="$(tables_bytes "$WORK/pruned")" -v xr="$(runs_bytes "$WORK/pruned")" -v xa="$(all_bytes "$WORK/pruned")" \
    -v ps="$plain_time" -v gs="$gzip_time" -v seeds="$SEEDS" -v ticks="$TICKS" 'BEGIN {
    printf "\nstudy: 2 conditions x seeds %s x %s ticks, every 25, -j 2 (best of 2 runs each)\n", seeds, ticks
    printf "%-36s %12s %12s %12s\n", "bytes on disk (MB)", "tables", "runs/", "folder"
    printf "%-36s %12.1f %12.1f %12.1f\n", "plain .csv", pt / 1e6, pr / 1e6, pa / 1e6
    printf "%-36s %12.1f %12.1f %12.1f\n", "--compress gzip", gt / 1e6, gr / 1e6, ga / 1e6
    printf "%-36s %12.1f %12.1f %12.1f\n", "--compress gzip --prune-runs", xt / 1e6, xr / 1e6, xa / 1e6
    printf "tables %.1f x smaller compressed (goal: at least 5 x)\n", pt / gt
    printf "run wall time: plain %.2f s, compressed %.2f s: %+.1f %% (goal: within 15 %%)\n", ps, gs, (gs / ps - 1) * 100 }'

# ---- plot's memory: bounded whatever the keys ----
peak() {  # peak FOLDER: plot's peak resident KB, and its status
    local status=0
    /usr/bin/time -f %M -o "$WORK/time.txt" "$LAB" plot "$1" --out "$WORK/figures-$(basename "$1")" \
        >/dev/null 2>"$WORK/plot.err" || status=$?
    echo "$(tail -1 "$WORK/time.txt") $status"
}
# 3,000 rows, each a new condition, seed and tick: 3,000^3 x 4 values asked for.
cp -r "$WORK/plain" "$WORK/keys"
rm -rf "$WORK/keys/runs"
awk 'BEGIN { print "condition,seed,tick,bubble,population,similarity,consensus";
             for (i = 0; i < 3000; i++) printf "c%d,%d,%d,0,5,0.5,0.4\n", i, i, i }' >"$WORK/keys/bubbles.csv"
sum=$(sha256sum "$WORK/keys/bubbles.csv" | cut -d' ' -f1)
awk -F'\t' -v OFS='\t' -v b="$(wc -c <"$WORK/keys/bubbles.csv")" -v r="$(wc -l <"$WORK/keys/bubbles.csv")" -v s="$sum" \
    '$1 == "bubbles.csv" { $2 = b; $3 = r; $4 = s } { print }' "$WORK/keys/manifest.tsv" >"$WORK/m" &&
    mv "$WORK/m" "$WORK/keys/manifest.tsv"
read -r study_kb study_status < <(peak "$WORK/plain")
read -r keys_kb keys_status < <(peak "$WORK/keys")
[ "$study_status" -eq 0 ] || { echo "plot of the study failed" >&2; exit 1; }
[ "$keys_status" -eq 1 ] || { echo "plot of the crafted table exited $keys_status" >&2; exit 1; }
awk -v s="$study_kb" -v k="$keys_kb" -v why="$(cut -c1-110 "$WORK/plot.err")" 'BEGIN {
    printf "\n%-56s %10s\n", "plot, peak resident memory (/usr/bin/time %M)", "MB"
    printf "%-56s %10.1f\n", "floor: plot of the study", s / 1024
    printf "%-56s %10.1f\n", "a 3,000-key bubbles.csv (refused at the bound)", k / 1024
    printf "%s...\n", why }'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
