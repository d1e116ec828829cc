#!/usr/bin/env bash
# The results folder holds only what it should: runs bound to their place
# (a copy or link of another run is refused by name and redone), figures never
# over a user's file nor cut short, every file the lab reads bounded, no
# leftovers of killed commands, the busy folder named busy, chosen and
# compressed tables, pruned runs, and a codebook. Needs no display.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/lib/lab.bash"
lab_begin lab-folder "$1"
mounted=""
background=""
stop_and_unmount() {
    [ -z "$background" ] || kill "$background" 2>/dev/null || true
    [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || true
    cleanup
}
trap stop_and_unmount EXIT
. "$(dirname "$0")/lib/wait.bash"

cd "$WORK"

# expect STATUS REGEX COMMAND...: that status, one line of at most 300 bytes on
# standard error matching the pattern (after "quorvel-lab: "), never an abort.
expect() {
    local want=$1 pattern=$2; shift 2
    local what="$*"; what=${what:0:160}
    set +e
    "$@" >expect.out 2>expect.err; local status=$?
    set -e
    [ $status -eq "$want" ] || fail "$what: status $status, not $want: $(head -c 300 expect.err)"
    [ "$(grep -cv '^quorvel-lab: plan:' expect.err)" -eq 1 ] || fail "$what: not one line: $(head -c 600 expect.err)"
    [ "$(grep -v '^quorvel-lab: plan:' expect.err | wc -c)" -le 300 ] || fail "$what: a $(wc -c <expect.err)-byte message"
    grep -v '^quorvel-lab: plan:' expect.err | grep -qE "^quorvel-lab: $pattern" || fail "$what: $(cat expect.err)"
}
run4() { "$LAB" run --seeds 1-4 --ticks 60 --every 10 -j 2 "$@"; }

# ---- runs bound to their place: a copy or link of another run is damaged ----
run4 --out clean >/dev/null 2>&1 || fail "clean run"
{ printf '[[condition]]\nname = "control"\n[[condition]]\nname = "move3"\n'
  printf '[[condition.intervention]]\ntick = 20\nmove = { person = 3, bubble = 2 }\n'; } >two.toml
"$LAB" run two.toml --seeds 1-4 --ticks 60 --every 10 --out two -j 2 >/dev/null 2>&1 || fail "two conditions"
"$LAB" run --seeds 1-4 --ticks 80 --every 10 -j 2 --out other >/dev/null 2>&1 || fail "another experiment"
substitute() {  # substitute CASE FOLDER: the damage each case does
    case $1 in
    copy) rm -r "$2/runs/default/3" && cp -r "$2/runs/default/2" "$2/runs/default/3" ;;
    link) rm -r "$2/runs/default/3" && ln -s 2 "$2/runs/default/3" ;;
    condition) rm -r "$2/runs/control/3" && cp -r "$2/runs/move3/3" "$2/runs/control/3" ;;
    experiment) rm -r "$2/runs/default/3" && cp -r other/runs/default/3 "$2/runs/default/3" ;;
    esac
}
while IFS='|' read -r case folder cond message; do
    rm -rf sub && cp -r "$folder" sub
    substitute "$case" sub
    args=(--seeds 1-4 --ticks 60 --every 10 -j 2 --out sub)
    [ "$folder" = two ] && args=(two.toml "${args[@]}")
    damaged="damaged run in sub: condition '$cond', seed 3: $message; --redo-damaged runs it again"
    expect 1 "$damaged" "$LAB" run "${args[@]}"
    expect 1 "$damaged" "$LAB" merge "merged-$case" sub
    "$LAB" run "${args[@]}" --redo-damaged >redo.out 2>/dev/null || fail "$case: --redo-damaged"
    grep -q "(1 run now, [37] finished before)" redo.out || fail "$case: redo ran $(cat redo.out)"
    cmp -s sub/bubbles.csv "$folder/bubbles.csv" || fail "$case: the redone tables differ from a clean run's"
    grep -q "\"seeds_in_tables\": {.*\"$cond\": 4" sub/experiment.json || fail "$case: seeds_in_tables"
done <<'CASES'
copy|clean|default|it is the run of seed '2', copied here
link|clean|default|its folder is a symbolic link, not a run of its own
condition|two|control|it is a run of condition 'move3', copied here
experiment|clean|default|it is a run of another experiment \(other ticks, every, record_people, parameters or interventions\), copied here
CASES

# ---- plot --out: a user's files are refused, plot's own replaced ----
mkdir mine && echo "my picture" >mine/population.png && echo "<svg>mine</svg>" >mine/consensus.svg
expect 1 "'mine/[a-z]+\.(png|svg)' was not written by quorvel-lab plot: move it away or choose another --out" \
    "$LAB" plot clean --out mine
[ "$(cat mine/population.png)" = "my picture" ] && [ "$(cat mine/consensus.svg)" = "<svg>mine</svg>" ] ||
    fail "plot replaced a user's figure"
[ "$(ls mine | wc -l)" -eq 2 ] || fail "a refused plot wrote $(ls mine)"
"$LAB" plot clean --out figs >/dev/null 2>&1 || fail "plot into figs"
"$LAB" plot clean --out figs >/dev/null 2>&1 || fail "plot over its own figures"
# A folder its reader may not write (a colleague's) plots elsewhere.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    chmod -R a+rX "$WORK" && mkdir -m 777 shared-figs
    setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
        "$LAB" plot clean --out shared-figs >/dev/null 2>ro.err || fail "plot of a read-only folder: $(cat ro.err)"
    [ -s shared-figs/population.svg ] || fail "plot of a read-only folder drew nothing"
fi

# ---- every file the lab reads is bounded: one line, never an abort ----
cp -r clean big
ln -sf /dev/zero big/runs/settings.toml
expect 1 "big/runs/settings.toml is over 1 MB, far more than quorvel-lab writes there: it is not ours" \
    "$LAB" run --seeds 1-4 --ticks 60 --every 10 --out big
rm -rf big && cp -r clean big && ln -sf /dev/zero big/runs/plan.toml
expect 2 "big/runs/plan.toml is over 1 MB" "$LAB" merge merged-big big
rm -rf big && cp -r clean big && head -c 50000000 /dev/zero | tr '\0' a >big/manifest.tsv
expect 1 "big/manifest.tsv is damaged" "$LAB" plot big --out big-figs
# A small bubbles.csv of many keys, its manifest made to match.
cp -r clean keys
awk 'BEGIN { print "condition,seed,tick,bubble,population,similarity,consensus";
             for (i = 0; i < 400; i++) printf "c%d,%d,%d,0,5,0.5,0.4\n", i, i, i }' >keys/bubbles.csv
sum=$(sha256sum keys/bubbles.csv | cut -d' ' -f1)
awk -F'\t' -v OFS='\t' -v b="$(wc -c <keys/bubbles.csv)" -v r="$(wc -l <keys/bubbles.csv)" -v s="$sum" \
    '$1 == "bubbles.csv" { $2 = b; $3 = r; $4 = s } { print }' keys/manifest.tsv >keys/m && mv keys/m keys/manifest.tsv
expect 1 "keys/bubbles.csv holds more than plot draws \([0-9]+ values so far, over 8 million\)" \
    "$LAB" plot keys --out keys-figs
# A study of many runs and records is well within the bound.
"$LAB" run --seeds 1-40 --ticks 4000 --every 1 --out long-study -j 2 >/dev/null 2>&1 || fail "a long study"
"$LAB" plot long-study --out long-figs >/dev/null 2>long.err || fail "plot of a long study: $(cat long.err)"
# The figures' helper ending on a signal (PLplot crashing or aborting when a
# limit bites): one line, no temporary left.
"$LAB" plot long-study --out crash-figs >/dev/null 2>crash.err &
background=$!
helper_drawing() { pgrep -P "$background" >/dev/null; }
if wait_for 30 helper_drawing && kill -ABRT "$(pgrep -P "$background")" 2>/dev/null; then
    status=0 && wait "$background" || status=$?
    [ $status -eq 1 ] && [ "$(wc -l <crash.err)" -eq 1 ] &&
        grep -q "^quorvel-lab: quorvel-lab-plot stopped on signal Aborted while drawing (short of memory or open files?" crash.err ||
        fail "a crashed helper: status $status: $(head -c 300 crash.err)"
    [ -z "$(find crash-figs -name '.quorvel-lab.*' 2>/dev/null)" ] || fail "a crashed helper left $(ls -A crash-figs)"
else
    wait "$background" || true
    echo "lab_folder: the figures' helper ended before it could be stopped: the crash case skipped"
fi
background=""
# A long value on the command line is quoted and cut.
expect 2 "--control 'x{80}'\.\.\. \(100000 bytes\) is no condition" \
    "$LAB" plot clean --out figs --control "$(head -c 100000 /dev/zero | tr '\0' x)"
expect 2 "Could not convert: --ticks = 'x{80}'\.\.\. \(100000 bytes\)" \
    "$LAB" run --ticks "$(head -c 100000 /dev/zero | tr '\0' x)"
# A 300-character folder or file name, in every command: no message shows
# more than 80 characters of it, and a cut name says its length.
part=$(printf 'a-long-folder-name-%.0s' {1..8})
L="${part:0:150}/${part:0:149}"
Q="'${L:0:80}'\.\.\. \([0-9]{3} bytes\)"
mkdir -p "$L-empty" && printf 'bogus = 1\n' >"$L.toml"
cut_to_80() {  # cut_to_80 FILE: no line shows 81 characters of $L in a row
    local line i
    while IFS= read -r line; do
        line=${line#quorvel-lab: }
        for ((i = 0; i + 81 <= ${#L}; i++)); do
            [[ $line != *"${L:i:81}"* ]] || fail "a ${#line}-character line shows over 80 characters of the long name: ${line:0:200}"
        done
    done <"$1"
}
while IFS='|' read -r want out pattern args; do
    eval "set -- $args"
    set +e
    "$LAB" "$@" >long.out 2>long.err; status=$?
    set -e
    [ $status -eq "$want" ] || fail "$1 of a long name: status $status, not $want: $(head -c 300 long.err)"
    cut_to_80 long.err
    [ "$out" = - ] || cut_to_80 long.out
    [ -z "$pattern" ] || grep -qE "^(quorvel-lab: )?$pattern" "long.$([ "$out" = - ] && echo err || echo "$out")" ||
        fail "$1 of a long name: $(head -c 600 long.err long.out)"
done <<CASES
0|out|4 runs in $Q \(4 run now, 0 finished before\)$|run --seeds 1-4 --ticks 60 --every 10 -j 2 --out "\$L"
0|err|plan: .* free in $Q\)$|run --seeds 1-4 --ticks 60 --every 10 -j 2 --out "\$L-again"
0|out|4 runs from 1 shards in $Q$|merge "\$L-merged" "\$L"
2|-|$Q holds no quorvel-lab runs|merge merged-long "\$L-empty"
1|-|$Q holds no finished quorvel-lab tables|plot "\$L-empty"
1|-|cannot write figures into $Q: it is not a folder|plot "\$L" --out "\$L/bubbles.csv"
0|-|no people.csv in $Q: the activity-share|plot "\$L"
2|-|--control 'nothing' is no condition in $Q|analyze "\$L" --control nothing
1|-|$Q holds no finished quorvel-lab tables|analyze "\$L-empty"
2|-|$Q:1:1: unknown key 'bogus'|run "\$L.toml" --out long-refused
2|-|The following argument was not expected: $Q \(see|run "\$L.toml" "\$L"
CASES
# Stopped half-way: the count of runs and the folder, cut.
"$LAB" run --seeds 1-400 --ticks 20000 --every 1000 -j 2 --out "$L-stopped" >/dev/null 2>long.err &
background=$!
has_long_runs() { [ -n "$(ls "$L-stopped/runs/default" 2>/dev/null | grep -v condition)" ]; }
wait_for 60 has_long_runs || fail "the long-named run never finished a run"
kill -TERM "$background"
status=0 && wait "$background" || status=$?
background=""
[ $status -eq 130 ] || fail "an interrupted run: status $status"
cut_to_80 long.err
grep -qE "^quorvel-lab: interrupted: [0-9]+ of 400 runs finished in $Q; the same command again resumes$" long.err ||
    fail "interrupted: $(head -c 600 long.err)"

# ---- leftovers and true messages ----
# Temporary files of a killed command go with the next one.
dead=$( (sh -c 'echo $$') )
wait_for 10 sh -c "! kill -0 $dead 2>/dev/null"
cp -r clean left
head -c 1000 /dev/zero >"left/.quorvel-lab.bubbles.csv.$dead.0badcafe.tmp"
head -c 1000 /dev/zero >"left/runs/.quorvel-lab.plan.toml.$dead.12345678.tmp"
run4 --out left >/dev/null 2>&1 || fail "run over leftovers"
[ -z "$(find left -name ".quorvel-lab.*")" ] || fail "leftovers stayed: $(find left -name ".quorvel-lab.*")"
# A user's files whose names only look like temporaries, with the id of a
# process that is gone, stay through run, plot and plot --out.
mkdir -p user-out
while IFS='|' read -r folder name command; do
    echo "the user's own" >"$folder/$name"
    eval "$command" >/dev/null 2>&1 || fail "$command beside $name"
    [ "$(cat "$folder/$name" 2>/dev/null)" = "the user's own" ] || fail "$command removed $folder/$name"
done <<CASES
left|thesis.tmp-$dead.docx|run4 --out left
left|Meeting notes.tmp-$dead.docx|"\$LAB" plot left
user-out|chapter1.tmp-$dead.odt|"\$LAB" plot left --out user-out
left|.bubbles.csv.tmp-$dead|run4 --out left
CASES
# A refusal after the lock leaves no folder behind.
long=$(head -c 200 /dev/zero | tr '\0' c)
printf '[sweep]\npeer_factor = [[0.5, 1.5]]\nrevival_strength = [0.1]\ndrop_below = [0.05]\n[[condition]]\nname = "%s"\n' "$long" >long.toml
expect 2 "condition 'c{80}'\.\.\. \(257 bytes\) is a longer name than a folder may have \(255 bytes\): shorten it" \
    "$LAB" run long.toml --seeds 1 --ticks 5 --out long-out
[ ! -e long-out ] || fail "a refused run left $(find long-out)"
# While a run works, every command names the folder as busy; killing its parent frees it.
"$LAB" run --seeds 1-400 --ticks 20000 --every 1000 -j 2 --out busy >/dev/null 2>&1 &
background=$!
has_runs() { [ -n "$(ls busy/runs/default 2>/dev/null | grep -v condition)" ] || [ -n "$(find busy/runs/default -name '.quorvel-lab.*' 2>/dev/null)" ]; }
wait_for 60 has_runs || fail "the long run never started"
holder="quorvel-lab process $background \(busy/runs/lock\): wait for it to end or stop it"
expect 1 "busy is in use by $holder" "$LAB" run --seeds 1-400 --ticks 20000 --every 1000 --out busy
expect 1 "busy is in use by $holder" "$LAB" merge busy clean
expect 1 "busy is in use by $holder" "$LAB" merge merged-busy busy
expect 1 "busy is in use by $holder" "$LAB" plot busy --out busy-figs
kill -KILL "$background"
wait "$background" 2>/dev/null || true
background=""
free_lock() { flock -n busy/runs/lock true; }
wait_for 60 free_lock || fail "workers of a killed parent still hold the lock"
# A tie, made certain: the winner holds the lock and has only begun the
# folder (its settings still under a temporary name); the loser says in use.
mkdir -p tie2/runs && echo 4242 >tie2/runs/lock && : >"tie2/runs/.quorvel-lab.settings.toml.$$.0badcafe.tmp"
flock tie2/runs/lock sleep 60 &
background=$!
lock_held() { ! flock -n tie2/runs/lock true; }
wait_for 30 lock_held || fail "could not hold tie2's lock"
expect 1 "tie2 is in use by quorvel-lab process 4242 \(tie2/runs/lock\): wait for it to end or stop it" run4 --out tie2
expect 1 "tie2 is in use by quorvel-lab process 4242" "$LAB" merge tie2 clean
kill "$background" && wait "$background" 2>/dev/null || true
background=""
# Two runs started at once: the loser says in use.
for i in 1 2; do run4 --out tie >"tie$i.out" 2>"tie$i.err" & done
wait || true
if ! grep -q runs tie1.out || ! grep -q runs tie2.out; then
    grep -hv "plan:\|runs," tie1.err tie2.err | grep -q "tie is in use by quorvel-lab process" ||
        fail "the loser of a tie: $(cat tie1.err tie2.err)"
fi

# ---- what analyze did not write, it never replaces ----
"$LAB" analyze two --control control >/dev/null 2>&1 || fail "analyze two"
# Every file the first analyze wrote goes, so the next one starts as in a fresh folder.
cp -r two owned && (cd owned && cut -f1 analysis-files.tsv | xargs rm -f && rm -f analysis-files.tsv)
for file in report.md report.html effects.csv; do
    rm -f owned/report.md owned/report.html owned/effects.csv && echo "the user's $file" >"owned/$file"
    expect 1 "'owned/$file' was not written by quorvel-lab analyze: move it away and analyze again" \
        "$LAB" analyze owned --control control
    [ "$(cat "owned/$file")" = "the user's $file" ] || fail "analyze replaced a user's $file"
    [ -z "$(ls -A owned | grep -E '^(levels|analysis-files)|^\.quorvel-lab\.')" ] || fail "a refused analyze wrote $(ls -A owned)"
done
"$LAB" analyze two --control control >/dev/null 2>&1 || fail "analyze over its own files"

# ---- a number is a finite number; a compressed table is one gzip member ----
rehash() {  # rehash DIR FILE: DIR's manifest made to match FILE as it is now
    local sum; sum=$(sha256sum "$1/$2" | cut -d' ' -f1)
    awk -F'\t' -v OFS='\t' -v f="$2" -v b="$(wc -c <"$1/$2")" -v r="$(wc -l <"$1/$2")" -v s="$sum" \
        '$1 == f { $2 = b; $3 = r; $4 = s } { print }' "$1/manifest.tsv" >"$1/m" && mv "$1/m" "$1/manifest.tsv"
}
"$LAB" run two.toml --seeds 1-4 --ticks 60 --every 10 --out two-gz -j 2 --compress gzip >/dev/null 2>&1 || fail "two-gz"
while IFS='|' read -r case folder table pattern; do
    rm -rf bad && cp -r "$folder" bad
    case $case in
    nan) awk -F, -v OFS=, 'NR == 3 { $7 = "nan" } { print }' two/bubbles.csv >bad/bubbles.csv ;;
    inf) awk -F, -v OFS=, 'NR == 4 { $6 = "inf" } { print }' two/bubbles.csv >bad/bubbles.csv ;;
    -inf) awk -F, -v OFS=, 'NR == 5 { $7 = "-Infinity" } { print }' two/bubbles.csv >bad/bubbles.csv ;;
    member) printf 'control,1,60,0,5,0.5,0.9\n' | gzip -n >>bad/bubbles.csv.gz ;;
    trailing) printf 'x' >>bad/bubbles.csv.gz ;;
    esac
    rehash bad "$table"
    expect 1 "bad/$table$pattern" "$LAB" analyze bad --control control
    expect 1 "bad/$table$pattern" "$LAB" plot bad --out bad-figs
done <<'CASES'
nan|two|bubbles.csv| line 3: consensus is not a finite number: 'nan'; the file is damaged
inf|two|bubbles.csv| line 4: similarity is not a finite number: 'inf'; the file is damaged
-inf|two|bubbles.csv| line 5: consensus is not a finite number: '-Infinity'; the file is damaged
member|two-gz|bubbles.csv.gz| holds bytes after the end of its compressed table \(a second gzip member or trailing data\): it is damaged
trailing|two-gz|bubbles.csv.gz| holds bytes after the end of its compressed table
CASES

# ---- names a spreadsheet cannot run, nor split ----
rule="'name' must be letters, digits, '_', '-', '.' or '\+', starting with a letter, digit or '_' \(no '=', '@' or comma"
for name in '=1+2' '+A1+7' 'x,y'; do
    printf '[[condition]]\nname = "%s"\n' "$name" >named.toml
    expect 2 "named.toml:2:8: $rule" "$LAB" run named.toml --seeds 1-2 --ticks 5 --out named
    [ ! -e named ] || fail "a refused name '$name' made its folder"
done

# ---- provenance that never vanishes ----
# A folder name that is not UTF-8: stored escaped, its invocation listed.
"$LAB" run --seeds 1-2 --ticks 10 --out $'latin1-\xe9t\xe9' >/dev/null 2>&1 || fail "a latin-1 --out"
python3 - $'latin1-\xe9t\xe9/experiment.json' <<'PY' || fail "experiment.json of a latin-1 --out"
import json, sys
record = json.load(open(sys.argv[1], encoding="utf-8"))
assert record["experiment"]["out"] == "latin1-\\xe9t\\xe9", record["experiment"]["out"]
assert record["invocations"] and record["invocations"][-1]["command"][-1] == "latin1-\\xe9t\\xe9", record["invocations"]
PY
# A history over 16 MB: its newest lines listed, the rest counted.
cp -r clean history
line=$(head -n 1 history/runs/invocations.jsonl)
for _ in $(seq 13); do line="$line"$'\n'"$line"; done
for _ in $(seq 12); do printf '%s\n' "$line"; done >>history/runs/invocations.jsonl
"$LAB" run --seeds 1-5 --ticks 60 --every 10 -j 2 --out history >/dev/null 2>&1 || fail "a run over a long history"
python3 - history/experiment.json "$(wc -l <history/runs/invocations.jsonl)" <<'PY' || fail "a long history"
import json, sys
invocations = json.load(open(sys.argv[1]))["invocations"]
assert len(invocations) > 1000, len(invocations)
assert invocations[0]["earlier_invocations"] + len(invocations) - 1 == int(sys.argv[2]), invocations[0]
assert invocations[-1]["command"][-2:] == ["--out", "history"], invocations[-1]
PY
# A closed terminal (SIGHUP) stops a run as Ctrl-C does, recorded as interrupted.
"$LAB" run --seeds 1-400 --ticks 20000 --every 1000 -j 2 --out hangup >/dev/null 2>hangup.err &
background=$!
hangup_runs() { [ -n "$(ls hangup/runs/default 2>/dev/null | grep -v condition)" ]; }
wait_for 60 hangup_runs || fail "the run to hang up never finished a run"
kill -HUP "$background"
status=0 && wait "$background" || status=$?
background=""
[ $status -eq 130 ] || fail "SIGHUP: status $status: $(cat hangup.err)"
tail -n 1 hangup/runs/invocations.jsonl | grep -q '"status": 130' || fail "SIGHUP not recorded: $(tail -n 1 hangup/runs/invocations.jsonl)"

# ---- plans bounded before they are expanded; the disk counted in blocks ----
{ printf 'seeds = "1-1000000"\nticks = 10\n[sweep]\n'
  printf 'revival_strength = [%s]\n' "$(seq -s, 0.01 0.001 0.109)"
  printf 'drop_below = [%s]\n' "$(seq -s, 0.01 0.0005 0.0595)"; } >huge.toml
expect 2 "huge.toml: 10000 conditions x 1000000 seeds = 10000000000 runs, more than the 10000000 an experiment may have" \
    timeout 20 "$LAB" run huge.toml --out huge
[ ! -e huge ] || fail "a refused plan made its folder"
# 300 tiny runs: every file takes whole blocks, and the estimate covers them.
"$LAB" run --seeds 1-300 --ticks 5 --every 1 -j 2 --out tiny >/dev/null 2>tiny.err || fail "tiny runs"
estimate=$(sed -n 's/.*, about \([0-9.]*\) MB of disk.*/\1/p' tiny.err)
used=$(du -sB1 tiny | cut -f1)
awk -v e="$estimate" -v u="$used" 'BEGIN { exit !(e * 1e6 >= u && e * 1e6 <= 2 * u) }' ||
    fail "the plan said $estimate MB for tiny runs that took $used bytes"

# ---- the small ones ----
# report.md shows a folder's name as it is, never as HTML or Markdown.
cp -r two 'two-<script>alert(1)*x*'
"$LAB" analyze 'two-<script>alert(1)*x*' --control control >/dev/null 2>&1 || fail "analyze a <script> folder"
[ "$(head -n 1 'two-<script>alert(1)*x*/report.md')" = '# two-&lt;script&gt;alert(1)\*x\*' ] ||
    fail "report.md's heading: $(head -n 1 'two-<script>alert(1)*x*/report.md')"
# Tables chosen without the one an outcome needs: the advice names --tables.
printf '[analysis]\ncontrol = "control"\noutcomes = [{ series = "partakers", activity = "Fishing", statistic = "final" }]\n' |
    cat two.toml - >chosen-analysis.toml
"$LAB" run chosen-analysis.toml --seeds 1-4 --ticks 60 --every 10 --out tb --tables bubbles -j 2 >/dev/null 2>&1 || fail "tb"
expect 1 "tb has no activities.csv, which the outcomes need: run the experiment again into it with --tables naming activities" \
    "$LAB" analyze tb
# Only the control: nothing to compare.
expect 2 "clean holds only the control 'default': nothing to compare" "$LAB" analyze clean --control default
# An experiment from a pipe or a FIFO is read whole, never taken as empty.
"$LAB" run <(sleep 1; cat two.toml) --seeds 1-2 --ticks 30 --out piped >/dev/null 2>&1 || fail "an experiment from a pipe"
[ -d piped/runs/move3 ] && [ ! -e lab-results ] || fail "a piped experiment ran as $(ls piped/runs)"
mkfifo fifo.toml
cat two.toml >fifo.toml &
writer=$!
status=0 && "$LAB" run fifo.toml --seeds 1-2 --ticks 30 --out fifo >/dev/null 2>fifo.err || status=$?
kill "$writer" 2>/dev/null || true
[ $status -eq 0 ] || fail "an experiment from a FIFO: $(cat fifo.err)"
[ -d fifo/runs/move3 ] || fail "a FIFO's experiment ran as $(ls fifo/runs)"
expect 2 "experiment file /dev/fd/[0-9]+ gave nothing" "$LAB" run <(true) --out empty-pipe
[ ! -e empty-pipe ] && [ ! -e lab-results ] || fail "an empty pipe ran the default experiment"

# ---- compact tables: chosen, compressed, runs pruned ----
run4 --out gz --compress gzip >/dev/null 2>&1 || fail "--compress gzip"
for t in bubbles activities traits summary conditions; do
    [ ! -e "gz/$t.csv" ] || fail "gz/$t.csv written beside its .gz"
    zcat "gz/$t.csv.gz" | cmp -s - "clean/$t.csv" || fail "gz/$t.csv.gz does not hold clean/$t.csv"
done
(cd gz && tail -n +2 manifest.tsv | awk -F'\t' '{print $4 "  " $1}' | sha256sum --quiet -c -) || fail "gz manifest"
Rscript -e 'd <- read.csv("gz/bubbles.csv.gz"); stopifnot(nrow(d) == 4 * 4 * 7, names(d)[1] == "condition")' ||
    fail "R's read.csv cannot read gz/bubbles.csv.gz"
"$LAB" plot gz --out gz-figs >/dev/null 2>&1 || fail "plot of .csv.gz tables"
cmp -s gz-figs/population.svg figs/population.svg || fail "figures of .csv.gz differ from those of .csv"
run4 --out gz --tables bubbles,summary >/dev/null 2>&1 || fail "--tables over a compressed folder"
[ "$(ls gz | grep -v runs | tr '\n' ' ')" = "bubbles.csv codebook.md experiment.json manifest.tsv summary.csv " ] ||
    fail "--tables bubbles,summary left $(ls gz)"
expect 2 "--tables: unknown table 'bogus': choose from" run4 --out gz --tables bubbles,bogus
printf 'tables = ["summary"]\ncompress = "gzip"\nseeds = "1-4"\nticks = 60\n' >chosen.toml
"$LAB" run chosen.toml --out chosen >/dev/null 2>&1 || fail "tables and compress in the file"
[ "$(ls chosen | grep -v runs | tr '\n' ' ')" = "codebook.md experiment.json manifest.tsv summary.csv.gz " ] ||
    fail "the file's choice left $(ls chosen)"
run4 --out pruned --prune-runs >pruned.out 2>/dev/null || fail "--prune-runs"
grep -q "runs pruned" pruned.out || fail "--prune-runs said $(cat pruned.out)"
[ -z "$(ls pruned/runs | grep -v 'lock\|pruned\|toml\|jsonl')" ] || fail "runs left: $(ls pruned/runs)"
cmp -s pruned/bubbles.csv clean/bubbles.csv || fail "pruned tables differ"
expect 1 "pruned's runs were pruned \(--prune-runs\) once its tables were complete: it cannot be resumed, grown or redone" \
    run4 --out pruned
expect 1 "'pruned''s runs were pruned \(--prune-runs\): merge needs them" "$LAB" merge merged-pruned pruned
"$LAB" plot pruned --out pruned-figs >/dev/null 2>&1 || fail "plot of a pruned folder"

# ---- the codebook travels: every column of every table ----
grep -q '"codebook": "codebook.md"' clean/experiment.json || fail "experiment.json does not point at codebook.md"
for t in bubbles activities traits summary conditions; do
    section=$(awk -v t="## $t.csv" '$0 == t { on = 1; next } /^## / { on = 0 } on' clean/codebook.md)
    for column in $(head -1 "clean/$t.csv" | tr ',' ' '); do
        grep -qE "^\| $column \| [^|]+ \| [^|]* \| [^|]{10,} \|$" <<<"$section" ||
            fail "codebook.md lacks $t.csv's $column"
    done
done

# ---- a full disk: the previous figures and tables stay, errno's own words ----
if [ "$(id -u)" -eq 0 ] && mkdir small && mount -t tmpfs -o size=4m tmpfs small 2>/dev/null; then
    mounted="$WORK/small"
    cp -r clean small/res && "$LAB" plot small/res >/dev/null 2>small.err || fail "plot on the small disk: $(cat small.err)"
    sums=$(cd small/res && sha256sum *.svg *.png *.csv)
    cat /dev/zero >small/filler 2>/dev/null || true
    expect 1 "cannot write small/res/[a-z_]+\.(svg|png|tsv): No space left on device" "$LAB" plot small/res
    expect 1 "cannot write .*small/res.*: No space left on device" run4 --out small/res --compress gzip --force
    expect 1 "cannot (copy|write) .*small/merged.*: No space left on device" "$LAB" merge small/merged clean
    [ ! -e small/merged ] || fail "a merge refused on a full disk left $(find small/merged)"
    [ "$(cd small/res && sha256sum *.svg *.png *.csv)" = "$sums" ] || fail "a full disk cut figures or tables short"
    [ -z "$(find small/res -name '.quorvel-lab.*')" ] || fail "a full disk left $(find small/res -name '.quorvel-lab.*')"
    umount small && mounted=""
else
    echo "lab_folder: no tmpfs (needs root): the full-disk cases skipped"
fi
echo "lab_folder: ok"
