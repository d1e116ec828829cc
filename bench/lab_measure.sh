#!/bin/bash
# quorvel-lab's figures side by side with their floors:
#  - ticks per second of one worker for 1,000-tick runs recorded every 10
#    ticks, against the same runs bare and against BM_SocialTick;
#  - the wall time of one experiment with -j 1 and with -j 2, and the speed-up;
#  - BM_SocialTick at the default parameters against the same benchmark of the
#    commit before the tick took parameters (BASE_COMMIT), built beside it with
#    the same build type (cached in ~/.cache/quorvel/lab-base-COMMIT);
#  - the tick in instructions (callgrind) and BM_SocialTick against the commit
#    before its fits were kept (TICK_BASE), built the same way;
#  - a Sobol study (docs/lab/sobol.toml) run and analysed at -j 2;
#  - an 8-condition x 50-seed x 2,000-tick sweep's ticks per second at -j 1 and -j 2;
#  - 8 seeds x 3,000 ticks recorded every tick with people.csv, in user CPU time,
#    against the same of the commit before rows shared their leading columns (ROWS_BASE);
#  - plot's peak memory with a ~350 MB people.csv, against plot without it.
#   bench/lab_measure.sh [build-dir=build] [rounds=3]
# Needs quorvel-lab and quorvel_bench built. The figures are only as steady as
# the machine is idle: the load average is printed before and after.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${2:-3}
for bin in quorvel-lab bench/quorvel_bench; do
    [ -x "$BUILD/$bin" ] || { echo "missing $BUILD/$bin (cmake --build $BUILD --target $(basename $bin))" >&2; exit 1; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# ---- one worker: recorded against bare ----
# BM_LabRecordingCost runs a bare and a recorded run of the same seed in turns
# and times each on the thread's CPU clock, so a busy machine slows both alike.
SDL_VIDEODRIVER=dummy "$BUILD/bench/quorvel_bench" \
    --benchmark_filter='^(BM_SocialTick|BM_LabRecordingCost)$' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv >"$WORK/bench.csv" 2>/dev/null
# name,iterations,real_time,cpu_time,time_unit,... then the counters by name.
column() {  # column ROW_NAME COUNTER_OR_FIELD
    awk -F, -v row="\"$1\"" -v want="$2" '
        NR == 1 { for (i = 1; i <= NF; i++) { name = $i; gsub(/"/, "", name); index_of[name] = i } }
        $1 == row { print $(index_of[want]) }' "$WORK/bench.csv"
}
tick_ns=$(column BM_SocialTick_median cpu_time)
social=$(awk -v ns="$tick_ns" 'BEGIN {printf "%.0f", 1e9 / ns}')
bare=$(column BM_LabRecordingCost_median bare_ticks_per_second)
recorded=$(column BM_LabRecordingCost_median recorded_ticks_per_second)
cost=$(column BM_LabRecordingCost_median recording_cost_percent)
printf '%-48s %12s\n' "one worker, median of 5, CPU time" "ticks/s"
printf '%-48s %12.0f\n' "BM_SocialTick (one tick at a time)" "$social"
printf '%-48s %12.0f\n' "1,000-tick runs, bare" "$bare"
printf '%-48s %12.0f\n' "1,000-tick runs, recorded every 10 ticks" "$recorded"
awk -v c="$cost" -v r="$recorded" -v s="$social" 'BEGIN {
    printf "recording costs %.1f %% against bare runs, %.1f %% against BM_SocialTick (goal: at most 10 %%)\n",
        c, (s / r - 1) * 100 }'

# ---- -j 1 against -j 2 on the same experiment, rounds alternated ----
SEEDS=1-200
: >"$WORK/j1"; : >"$WORK/j2"
for _ in $(seq "$ROUNDS"); do
    for j in 1 2; do
        rm -rf "$WORK/out"
        start=$(date +%s%N)
        "$BUILD/quorvel-lab" run --seeds $SEEDS --ticks 1000 --every 10 --out "$WORK/out" -j $j >/dev/null 2>&1
        end=$(date +%s%N)
        echo $(((end - start) / 1000)) >>"$WORK/j$j"
    done
done
t1=$(median <"$WORK/j1")
t2=$(median <"$WORK/j2")
awk -v t1="$t1" -v t2="$t2" -v runs=200 'BEGIN {
    ticks = runs * 1000
    printf "\n%-44s %10s %14s %18s\n", "200 runs x 1,000 ticks, every 10", "wall s", "ticks/s", "ticks/s per worker"
    printf "%-44s %10.2f %14.0f %18.0f\n", "-j 1", t1 / 1e6, ticks / (t1 / 1e6), ticks / (t1 / 1e6)
    printf "%-44s %10.2f %14.0f %18.0f\n", "-j 2", t2 / 1e6, ticks / (t2 / 1e6), ticks / (t2 / 1e6) / 2
    printf "speed-up of -j 2 over -j 1: %.2f x (goal: at least 1.8 x on 2 cores)\n", t1 / t2 }'

# ---- BM_SocialTick: the tick with parameters against the tick with constants ----
BASE_COMMIT=${BASE_COMMIT:-f1bcfd63e7625b8853ef20b971c30dffca60ad7c}
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
TYPE=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BUILD/CMakeCache.txt")
base_bench() {  # base_bench COMMIT [PROGRAM=bench/quorvel_bench]: that program of COMMIT, built once beside this one with the same build type
    local base=${HOME}/.cache/quorvel/lab-base-${1:0:12}-${TYPE:-none} program=${2:-bench/quorvel_bench}
    if [ ! -x "$base/build/$program" ]; then
        echo "building $(basename "$program") of $1 in $base (once)" >&2
        if [ ! -f "$base/build/CMakeCache.txt" ]; then
            rm -rf "$base" && mkdir -p "$base/src"
            git -C "$SOURCE" archive "$1" | tar -x -C "$base/src"
            cmake -S "$base/src" -B "$base/build" -DCMAKE_BUILD_TYPE="$TYPE" >"$base/configure.log" 2>&1
        fi
        nice cmake --build "$base/build" -j2 --target "$(basename "$program")" >"$base/build.log" 2>&1 ||
            { echo "building $1 failed: $base/build.log" >&2; exit 1; }
    fi
    echo "$base/build/$program"
}
alternated() {  # alternated BASE_BENCH NAME: BM_SocialTick's CPU ns of this build and the base, into NAME-now, NAME-base
    : >"$WORK/$2-now"; : >"$WORK/$2-base"
    for _ in $(seq 5); do  # alternated, so a busy moment slows both alike
        for which in now base; do
            bin="$BUILD/bench/quorvel_bench"
            [ $which = base ] && bin="$1"
            SDL_VIDEODRIVER=dummy "$bin" --benchmark_filter='^BM_SocialTick$' --benchmark_format=csv 2>/dev/null |
                awk -F, '$1 == "\"BM_SocialTick\"" {print $4}' >>"$WORK/$2-$which"
        done
    done
}
alternated "$(base_bench "$BASE_COMMIT")" tick
now_ns=$(median <"$WORK/tick-now")
base_ns=$(median <"$WORK/tick-base")
awk -v n="$now_ns" -v b="$base_ns" -v c="${BASE_COMMIT:0:12}" 'BEGIN {
    printf "\n%-48s %12s %12s\n", "BM_SocialTick, median of 5 alternated, CPU", "ns/tick", "ticks/s"
    printf "%-48s %12.0f %12.0f\n", "before parameters (" c ")", b, 1e9 / b
    printf "%-48s %12.0f %12.0f\n", "with parameters, at the defaults", n, 1e9 / n
    printf "difference: %+.1f %% (goal: within 2 %%)\n", (n / b - 1) * 100 }'

# ---- a sweep: 8 conditions x 50 seeds x 2,000 ticks, -j 1 against -j 2 ----
cat >"$WORK/sweep.toml" <<'TOML'
seeds = "1-50"
ticks = 2000
every = 10

[sweep]
peer_factor = [[0.7, 1.3], [0.5, 1.5]]
revival_strength = [0.2, 0.1]

[[condition]]
name = "control"

[[condition]]
name = "move3"
[[condition.intervention]]
tick = 100
move = { person = 3, bubble = 2 }
TOML
: >"$WORK/s1"; : >"$WORK/s2"; : >"$WORK/c1"
for _ in $(seq "$ROUNDS"); do
    for j in 1 2; do
        rm -rf "$WORK/sweep"
        # Wall time, and CPU time of the lab and its workers.
        /usr/bin/time -f '%e %U %S' -o "$WORK/time.txt" \
            "$BUILD/quorvel-lab" run "$WORK/sweep.toml" --out "$WORK/sweep" -j $j >/dev/null 2>&1
        awk '{print $1}' "$WORK/time.txt" >>"$WORK/s$j"
        [ $j = 1 ] && awk '{print $2 + $3}' "$WORK/time.txt" >>"$WORK/c1"
    done
done
s1=$(median <"$WORK/s1")
s2=$(median <"$WORK/s2")
c1=$(median <"$WORK/c1")
awk -v t1="$s1" -v t2="$s2" -v c1="$c1" -v bare="$bare" 'BEGIN {
    ticks = 8 * 50 * 2000
    printf "\n%-44s %10s %14s %18s\n", "sweep: 8 conditions x 50 seeds x 2,000 ticks", "wall s", "ticks/s", "ticks/s per worker"
    printf "%-44s %10.2f %14.0f %18.0f\n", "-j 1", t1, ticks / t1, ticks / t1
    printf "%-44s %10.2f %14.0f %18.0f\n", "-j 2", t2, ticks / t2, ticks / t2 / 2
    # The recording goal is BM_LabRecordingCost above; this is the whole command.
    printf "-j 1 in CPU time of the whole command: %.0f ticks/s, %.1f %% below bare runs (%.0f ticks/s)\n",
        ticks / c1, (1 - (ticks / c1) / bare) * 100, bare
    printf "  (writing, checksums, joining the tables and forking included)\n"
    printf "speed-up of -j 2 over -j 1: %.2f x (goal: at least 1.8 x on 2 cores)\n", t1 / t2 }'

# ---- every tick recorded with people.csv: CPU time against ROWS_BASE ----
# Most of such a run is writing rows; the floor is the commit before a
# record's condition, seed and tick were formatted once for all its rows.
ROWS_BASE=${ROWS_BASE:-8334dd111eceee8feff6a0813a5a4862fa4996c7}
rows_base=$(base_bench "$ROWS_BASE" quorvel-lab)
printf 'seeds = "1-8"\nticks = 3000\nevery = 1\nrecord_people = true\n' >"$WORK/every.toml"
: >"$WORK/rows-now"; : >"$WORK/rows-base"
for _ in $(seq "$ROUNDS"); do
    for which in now base; do  # alternated, so a busy moment slows both alike
        bin="$BUILD/quorvel-lab"
        [ $which = base ] && bin="$rows_base"
        rm -rf "$WORK/every"
        # User time of the lab and its worker, which it waits for.
        /usr/bin/time -f %U -o "$WORK/time.txt" "$bin" run "$WORK/every.toml" --out "$WORK/every" -j 1 >/dev/null 2>&1
        cat "$WORK/time.txt" >>"$WORK/rows-$which"
    done
done
awk -v n="$(median <"$WORK/rows-now")" -v b="$(median <"$WORK/rows-base")" -v c="${ROWS_BASE:0:12}" 'BEGIN {
    printf "\n%-56s %10s\n", "8 seeds x 3,000 ticks, every tick, people.csv, -j 1", "user s"
    printf "%-56s %10.2f\n", "floor: " c, b
    printf "%-56s %10.2f\n", "now", n
    printf "difference: %+.1f %% (goal: at most the floor)\n", (n / b - 1) * 100 }'

# ---- plot's peak memory on a large people.csv, against plot without it ----
# people.csv is read one record at a time, so the figures from it should cost
# little more than the same experiment's figures without it (the floor: the
# same runs without record_people, so the same other tables).
PEOPLE_SEEDS=${PEOPLE_SEEDS:-1-100}
PEOPLE_TICKS=${PEOPLE_TICKS:-4900}
for people in true false; do
    printf 'seeds = "%s"\nticks = %s\nevery = 10\nrecord_people = %s\n' \
        "$PEOPLE_SEEDS" "$PEOPLE_TICKS" "$people" >"$WORK/people-$people.toml"
    "$BUILD/quorvel-lab" run "$WORK/people-$people.toml" --out "$WORK/people-$people" -j 2 >/dev/null 2>&1
done
people_mb=$(du -m --apparent-size "$WORK/people-true/people.csv" | cut -f1)
peak_kb() {  # peak_kb FOLDER: plot's maximum resident set, in KB
    /usr/bin/time -f %M -o "$WORK/time.txt" "$BUILD/quorvel-lab" plot "$1" --out "$WORK/figures-$(basename "$1")" \
        >/dev/null 2>"$WORK/plot.err" || { echo "plot $1 failed: $(cat "$WORK/plot.err")" >&2; exit 1; }
    cat "$WORK/time.txt"
}
with=$(peak_kb "$WORK/people-true")
without=$(peak_kb "$WORK/people-false")
awk -v w="$with" -v f="$without" -v mb="$people_mb" 'BEGIN {
    printf "\n%-56s %10s\n", "plot, peak resident memory (/usr/bin/time %M)", "MB"
    printf "%-56s %10.1f\n", "floor: the same runs without people.csv", f / 1024
    printf "%-56s %10.1f\n", "with a " mb " MB people.csv", w / 1024
    printf "people.csv adds %.1f MB (goal: plot at most 100 MB in all)\n", (w - f) / 1024 }'

# ---- one long run's peak memory, against a short one ----
# A run's rows go to its files as they come (a megabyte held at most), so a
# run 50 times longer should need no more memory; /usr/bin/time's %M covers
# the workers, which the lab waits for.
LONG_TICKS=${LONG_TICKS:-50000}
run_peak_kb() {  # run_peak_kb TICKS
    rm -rf "$WORK/long"
    /usr/bin/time -f %M -o "$WORK/time.txt" "$BUILD/quorvel-lab" run --seeds 1 --ticks "$1" --every 1 \
        --out "$WORK/long" -j 1 >/dev/null 2>"$WORK/run.err" || { echo "run failed: $(cat "$WORK/run.err")" >&2; exit 1; }
    echo "$(cat "$WORK/time.txt") $(du -m --apparent-size "$WORK/long/runs" | tail -1 | cut -f1)"
}
read -r short_kb _ < <(run_peak_kb 1000)
read -r long_kb long_mb < <(run_peak_kb "$LONG_TICKS")
awk -v s="$short_kb" -v l="$long_kb" -v mb="$long_mb" -v t="$LONG_TICKS" 'BEGIN {
    printf "\n%-56s %10s\n", "run, peak resident memory (/usr/bin/time %M)", "MB"
    printf "%-56s %10.1f\n", "floor: one 1,000-tick run recorded every tick", s / 1024
    printf "%-56s %10.1f\n", "one " t "-tick run recorded every tick (" mb " MB of rows)", l / 1024
    printf "the long run adds %.1f MB (goal: bounded, a few MB whatever the length)\n", (l - s) / 1024 }'
# ---- the tick against the commit before its fits were kept (TICK_BASE) ----
# In instructions (callgrind: runSocialTick's inclusive count over its calls,
# which no other load moves) and in BM_SocialTick's CPU time, alternated.
TICK_BASE=${TICK_BASE:-f660c94e40aab0f6f5a7be167d4652baacf1bc57}
tick_base=$(base_bench "$TICK_BASE")
per_tick() {  # per_tick BENCH: instructions per runSocialTick call
    SDL_VIDEODRIVER=dummy valgrind --tool=callgrind --callgrind-out-file="$WORK/callgrind.out" "$1" \
        --benchmark_filter='^BM_SocialTick$' --benchmark_min_time=0.05 >/dev/null 2>&1
    callgrind_annotate --inclusive=yes "$WORK/callgrind.out" 2>/dev/null |
        awk '/=> .*runSocialTick\(/ { gsub(/,/, "", $1); calls = $NF; gsub(/[(),x]/, "", calls); print $1 / calls; exit }'
}
ir_now=$(per_tick "$BUILD/bench/quorvel_bench")
ir_base=$(per_tick "$tick_base")
alternated "$tick_base" fast
fast_now=$(median <"$WORK/fast-now")
fast_base=$(median <"$WORK/fast-base")
awk -v inow="$ir_now" -v ib="$ir_base" -v n="$fast_now" -v b="$fast_base" -v c="${TICK_BASE:0:12}" 'BEGIN {
    printf "\n%-48s %14s %12s\n", "one tick against " c, "instructions", "ns (CPU)"
    printf "%-48s %14.0f %12.0f\n", "before (" c ")", ib, b
    printf "%-48s %14.0f %12.0f\n", "now", inow, n
    printf "faster by %.2f x in instructions, %.2f x in BM_SocialTick (goal: at least 1.5 x)\n", ib / inow, b / n }'

# ---- a Sobol study run and analysed, -j 2 ----
# docs/lab/sobol.toml: 256 x (4 + 2) points x 10 seeds x 1,000 ticks.
STUDY=${STUDY:-$SOURCE/docs/lab/sobol.toml}
points=$(awk -F' = ' '/^\[/ {section = $0} section == "[sample]" && $1 == "n" {n = $2}
    section == "[sample]" && /^[a-z_]+ = \[/ {k++} END {print n * (k + 2)}' "$STUDY")
rm -rf "$WORK/sobol"
start=$(date +%s%N)
"$BUILD/quorvel-lab" run "$STUDY" --out "$WORK/sobol" -j 2 --force >/dev/null 2>"$WORK/sobol.err" ||
    { echo "the Sobol study failed: $(cat "$WORK/sobol.err")" >&2; exit 1; }
ran=$(date +%s%N)
"$BUILD/quorvel-lab" analyze "$WORK/sobol" >/dev/null 2>"$WORK/sobol.err" ||
    { echo "analyze failed: $(cat "$WORK/sobol.err")" >&2; exit 1; }
end=$(date +%s%N)
runs=$(find "$WORK/sobol/runs" -mindepth 2 -name manifest.tsv | wc -l)
ticks=$(awk -F' = ' '$1 == "ticks" {print $2}' "$STUDY")
awk -v p="$points" -v n="$runs" -v t="$ticks" -v r=$(((ran - start) / 1000000)) -v a=$(((end - ran) / 1000000)) 'BEGIN {
    printf "\nSobol study, %d points, %d runs of %d ticks at -j 2: run %.1f s (%.0f ticks/s), analyze %.1f s, %.1f s in all\n",
        p, n, t, r / 1000, n * t / (r / 1000), a / 1000, (r + a) / 1000 }'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- the results folder: sizes plain, compressed and pruned; plot's bound ----
"$(dirname "$0")/lab_folder_measure.sh" "$BUILD"

# ---- a whole study: run, analyze and plot of 3,360 runs ----
"$(dirname "$0")/lab_study_measure.sh" "$BUILD"
