#!/usr/bin/env bash
# quorvel-lab against hostile experiment files and plans that cannot finish:
# each refused with one short line that puts nothing raw on the terminal and
# creates nothing; a run states its plan, caps -j at the cores, refuses a plan
# larger than the free disk (a small tmpfs, as root) and says why a worker
# could not start (a process limit, as an unprivileged user).
# Needs no display: the lab opens no window.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/lib/lab.bash"
lab_begin lab-limits "$1"
mounted=""
unmount() {
    [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || true
    cleanup
}
trap unmount EXIT

cd "$WORK"

# ---- hostile files: one line of at most 300 bytes, nothing raw, nothing made ----
repeat() {  # repeat TEXT N: TEXT N times, no newline
    awk -v t="$1" -v n="$2" 'BEGIN { for (i = 0; i < n; i++) printf "%s", t }'
}
{ printf a; repeat .a 49999; printf ' = 1\n'; } >deep-key.toml
{ printf '['; repeat a. 70; printf 'a]\nb = 1\n'; } >deep-table.toml
{ printf 'a = '; repeat '{b=' 50000; printf 1; repeat '}' 50000; echo; } >deep-inline.toml
{ printf 'a = '; repeat '[' 100000; repeat ']' 100000; echo; } >deep-array.toml
{ printf 'seeds = "'; head -c 104857600 /dev/zero | tr '\0' 9; printf '"\n'; } >over-size.toml
{ printf 'seeds = "'; repeat 9 900000; printf '"\n'; } >long-value.toml
printf 'seeds = "1"\nticks = 5\nout = "o\\u0000x"\n' >nul-out.toml
printf 'seeds = "1"\nticks = 5\nout = "\\u001b[31mred"\n' >escape-out.toml
# Brackets and dots inside strings and comments are no nesting: this one runs.
{ printf '# '; repeat a. 5000; printf '[[[[\nseeds = "1"  # [[[[{{{{\nticks = 5\nout = "[[[[.]]]]"\n'; } >strings.toml
expect_hostile() {  # expect_hostile FILE STATUS MESSAGE_REGEX
    local file=$1 want=$2 pattern=$3
    mkdir -p "hostile-$file" && cd "hostile-$file"
    set +e
    "$LAB" run "../$file" --seeds 1 --ticks 5 >out.txt 2>err.txt; local status=$?
    set -e
    [ $status -eq "$want" ] || fail "$file: status $status, not $want: $(head -c 300 err.txt | cat -v)"
    [ "$(wc -l <err.txt)" -eq 1 ] || fail "$file: not one line: $(head -c 300 err.txt | cat -v)"
    [ "$(wc -c <err.txt)" -le 300 ] || fail "$file: a $(wc -c <err.txt)-byte message"
    ! LC_ALL=C grep -q '[[:cntrl:]]' <(tr -d '\n' <err.txt) || fail "$file: a control character reached the terminal"
    grep -qE "^quorvel-lab: $pattern" err.txt || fail "$file: $(cat -v err.txt)"
    [ ! -s out.txt ] || fail "$file: wrote to stdout"
    [ "$(ls -A | tr '\n' ' ')" = "err.txt out.txt " ] || fail "$file: created $(ls -A | tr '\n' ' ')"
    cd ..
}
limit="a key path deeper than 64 parts \(dotted keys, tables and arrays count\): refused before reading it"
expect_hostile deep-key.toml 2 "\.\./deep-key.toml:1:129: $limit"
expect_hostile deep-table.toml 2 "\.\./deep-table.toml:1:130: $limit"
expect_hostile deep-inline.toml 2 "\.\./deep-inline.toml:1:195: $limit"
expect_hostile deep-array.toml 2 "\.\./deep-array.toml:1:68: $limit"
expect_hostile over-size.toml 2 "experiment file \.\./over-size.toml is 104857611 bytes: an experiment file may be at most 1 MB"
expect_hostile long-value.toml 2 "\.\./long-value.toml:1:9: bad seed list '9{80}'\.\.\. \(900000 bytes\): expected"
expect_hostile nul-out.toml 2 "\.\./nul-out.toml:3:7: 'out' 'o\\\\u0000x' holds a control character at byte 2"
expect_hostile escape-out.toml 2 "\.\./escape-out.toml:3:7: 'out' '\\\\u001b\[31mred' holds a control character at byte 1"
"$LAB" run strings.toml >strings.out 2>strings.err || fail "strings and comments: $(cat strings.err)"
[ -s '[[[[.]]]]/bubbles.csv' ] || fail "strings and comments: no tables in [[[[.]]]]"
# From the command line the same: an escape in --out or a subcommand is refused, escaped.
set +e
"$LAB" run --seeds 1 --ticks 5 --out $'\e]0;owned\a' >/dev/null 2>arg.err; status=$?
"$LAB" $'\e[2Jbogus' >/dev/null 2>word.err; word_status=$?
set -e
[ $status -eq 2 ] && grep -qx "quorvel-lab: --out '\\\\u001b\]0;owned\\\\u0007' holds a control character at byte 1: choose a folder name of printable characters" arg.err ||
    fail "--out with an escape: $status $(cat -v arg.err)"
[ $word_status -eq 2 ] && grep -q "^quorvel-lab: unknown subcommand '\\\\u001b\[2Jbogus'" word.err ||
    fail "subcommand with an escape: $word_status $(cat -v word.err)"
[ -z "$(find . -maxdepth 1 -name "*owned*")" ] || fail "a refused --out was created"

# ---- the plan, stated before the run; -j above the cores capped with a note ----
cores=$(nproc)
"$LAB" run --seeds 1-3 --ticks 50 --every 10 --out planned -j $((cores + 7)) >planned.out 2>planned.err ||
    fail "planned run: $(cat planned.err)"
grep -qx "quorvel-lab: -j $((cores + 7)) is more than the $cores cores\? here: running $cores workers\?" planned.err ||
    fail "no -j note: $(cat planned.err)"
grep -qE "^quorvel-lab: plan: 3 runs of 50 ticks \(150 ticks\) on [0-9]+ workers?: (under 1 s|about [0-9]+ s), about [0-9.]+ kB of disk \([0-9.]+ [kMGTP]?B free in planned\)$" planned.err ||
    fail "no plan: $(cat planned.err)"
[ "$(cat planned.out)" = "3 runs in planned (3 run now, 0 finished before)" ] || fail "stdout: $(cat planned.out)"
grep -q '"jobs": '"$cores" planned/experiment.json || fail "experiment.json does not record the capped -j"
# A plan the size of 10 million runs of 2^31 ticks is refused before anything is made.
set +e
"$LAB" run --seeds 1-10000000 --ticks 2147483647 --out huge >/dev/null 2>huge.err; status=$?
set -e
[ $status -eq 1 ] && [ "$(wc -l <huge.err)" -eq 1 ] &&
    grep -qE "^quorvel-lab: the plan needs about [0-9.]+ EB of disk for 10000000 runs of 2147483647 ticks, and huge has .* free: fewer seeds or ticks, a larger --every, or --force to start anyway$" huge.err ||
    fail "huge plan: $status $(cat huge.err)"
[ ! -e huge ] || fail "a refused plan created its folder"

# ---- a small disk: refused, then with --force a full disk stops the run, said once per worker ----
if [ "$(id -u)" -eq 0 ] && mkdir small && mount -t tmpfs -o size=1m tmpfs small 2>/dev/null; then
    mounted="$WORK/small"
    set +e
    "$LAB" run --seeds 1-20 --ticks 2000 --every 1 --out small/out -j 2 >/dev/null 2>small.err; status=$?
    set -e
    [ $status -eq 1 ] && [ "$(wc -l <small.err)" -eq 1 ] &&
        grep -qE "^quorvel-lab: the plan needs about [0-9.]+ MB of disk for 20 runs of 2000 ticks, and small/out has 1\.0 MB free: .*--force to start anyway$" small.err ||
        fail "small disk: $status $(cat small.err)"
    [ ! -e small/out ] || fail "a refused plan created small/out"
    set +e
    "$LAB" run --seeds 1-20 --ticks 2000 --every 1 --out small/out -j 2 --force >/dev/null 2>forced.err; status=$?
    set -e
    [ $status -eq 1 ] && grep -q "No space left on device" forced.err &&
        grep -q "^quorvel-lab: stopped: 0 of 20 runs finished in small/out$" forced.err ||
        fail "a full disk: $status $(cat forced.err)"
    [ -z "$(find small/out -name '.quorvel-lab.*')" ] || fail "a run that could not be written left its temporary folder"
    umount small && mounted=""
else
    echo "lab_limits: no tmpfs (needs root): the small-disk cases skipped"
fi

# ---- plot and analyze short of a resource: one line naming it, status 1, nothing left ----
{ printf '[[condition]]\nname = "control"\n[[condition]]\nname = "move3"\n'
  printf '[[condition.intervention]]\ntick = 20\nmove = { person = 3, bubble = 2 }\n'; } >two.toml
"$LAB" run two.toml --seeds 1-3 --ticks 60 --every 10 --out res -j 2 >/dev/null 2>&1 || fail "a results folder"
# An experiment.json of 50 MB (its manifest made to match): analyze cannot hold it under 60 MB.
cp -r res big-record
head -c 50000000 /dev/zero | tr '\0' ' ' >>big-record/experiment.json
sum=$(sha256sum big-record/experiment.json | cut -d' ' -f1)
awk -F'\t' -v OFS='\t' -v b="$(wc -c <big-record/experiment.json)" -v s="$sum" \
    '$1 == "experiment.json" { $2 = b; $4 = s } { print }' big-record/manifest.tsv >m && mv m big-record/manifest.tsv
mkdir -p full-tmp
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=64k tmpfs full-tmp 2>/dev/null; then
    mounted="$WORK/full-tmp"
    cat /dev/zero >full-tmp/filler 2>/dev/null || true
else
    echo "lab_limits: no tmpfs (needs root): the full-TMPDIR case skipped"
fi
# A sanitizer's shadow memory needs terabytes of address space: no ulimit -v there.
sanitized=""
! ldd "$LAB" 2>/dev/null | grep -q 'libasan' || sanitized=yes
while IFS='|' read -r limits folder command pattern; do
    [ "$limits" != "export TMPDIR=$WORK/full-tmp" ] || [ -n "$mounted" ] || continue
    if [ -n "$sanitized" ] && [[ $limits == "ulimit -v"* ]]; then
        echo "lab_limits: a sanitizer build: '$limits' skipped"
        continue
    fi
    set +e
    bash -c "$limits; exec \"\$0\" $command $folder" "$LAB" >resource.out 2>resource.err
    status=$?
    set -e
    [ $status -eq 1 ] && [ "$(wc -l <resource.err)" -eq 1 ] && grep -qE "^quorvel-lab: $pattern" resource.err ||
        fail "$command under $limits: status $status: $(head -c 600 resource.err)"
    [ -z "$(find "$folder" -name '.quorvel-lab.*' -o -name '*.tmp-*')" ] || fail "$command under $limits left $(find "$folder" -name '.*')"
done <<CASES
ulimit -n 8|res|plot|plot needs at least 16 open files and may have 8 \(ulimit -n\): raise it
ulimit -v 100000|res|plot|plot needs at least 160 MB of memory \(address space\) and may have 97 MB \(ulimit -v 100000\)
ulimit -v 60000|big-record|analyze --control control|out of memory: this process may have 58 MB \(ulimit -v 60000\): raise the limit
export TMPDIR=$WORK/no-such-folder|res|plot|plot needs a little temporary space in TMPDIR $WORK/no-such-folder for PLplot and cannot write there: No such file or directory
export TMPDIR=$WORK/full-tmp|res|plot|plot needs a little temporary space in TMPDIR $WORK/full-tmp for PLplot and cannot write there: No space left on device
CASES
[ -z "$mounted" ] || { umount "$mounted"; mounted=""; }

# ---- a worker that cannot start says why: a process limit for an unprivileged user ----
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1 &&
    command -v prlimit >/dev/null &&
    [ "$(stat -c %u /proc/[0-9]* 2>/dev/null | grep -cx "$(id -u nobody)")" -eq 0 ]; then
    mkdir -m 777 nproc
    set +e
    (cd nproc && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
        prlimit --nproc=1 -- "$LAB" run --seeds 1-4 --ticks 50 --out runs -j 2 >/dev/null 2>err.txt); status=$?
    set -e
    [ $status -eq 1 ] &&
        grep -qx "quorvel-lab: cannot start a worker: Resource temporarily unavailable; stopped: 0 of 4 runs finished in runs" nproc/err.txt ||
        fail "process limit: $status $(cat nproc/err.txt)"
else
    echo "lab_limits: no unprivileged user free of processes: the process-limit case skipped"
fi

echo "lab_limits: ok"
