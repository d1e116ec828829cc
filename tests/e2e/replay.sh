#!/usr/bin/env bash
# quorvel --replay: a run of a results folder or an experiment file starts
# with the people of its seed, each move made at its tick as a drop; what it
# cannot replay is one line and status 2, before any window opens. (That the
# window's ticks equal the lab's bubbles.csv is the frame test Replay.*.)
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/lib/lab.bash"
. "$(dirname "${BASH_SOURCE[0]}")/lib/wait.bash"
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/xvfb.bash"
lab_begin replay-e2e "$1"
QUORVEL=$(readlink -f "$1")
REPORT="$(dirname "$QUORVEL")/generation_report"
APP_PID=""
finish() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    stop_xvfb
    cleanup
}
trap finish EXIT
cd "$WORK"

cat >study.toml <<'EOF'
seeds = "3-4"
ticks = 60
every = 10

[[condition]]
name = "control"

[[condition]]
name = "move3"
[[condition.intervention]]
tick = 2
move = { person = 3, bubble = 2 }
EOF
"$LAB" run study.toml --out study -j 1 >/dev/null 2>run.err || fail "run: $(cat run.err)"

# ---- what cannot be replayed: one line, status 2 ----
printf '[[condition]]\nname = "a"\n[[condition.intervention]]\ntick = 1\nmove = { person = 25, bubble = 1 }\n' >ghost.toml
printf 'seeds = "1-2"\nticks = 5\n[sweep]\npeer_factor = [[0.5, 1.5]]\n' >swept.toml
while IFS='|' read -r args said; do
    status=0
    # shellcheck disable=SC2086
    "$QUORVEL" $args >out.txt 2>err.txt || status=$?
    [ "$status" -eq 2 ] || fail "quorvel $args: status $status, not 2 ($(cat err.txt))"
    [ "$(wc -l <err.txt)" -eq 1 ] || fail "quorvel $args: not one line: $(cat err.txt)"
    grep -qF -- "$said" err.txt || fail "quorvel $args said '$(cat err.txt)', not '$said'"
    [ ! -s out.txt ] || fail "quorvel $args wrote to standard output: $(cat out.txt)"
done <<'EOF'
--replay nothing.toml|quorvel: --replay: nothing.toml: No such file or directory
--replay study --condition move4|quorvel: --replay: no condition "move4" (there are: control, move3)
--replay study --seed 7|quorvel: --replay: no seed 7 in the experiment's seeds
--replay study --seed x7|quorvel: --seed must be a whole number 0 to 4294967295, not 'x7'
--replay ghost.toml|quorvel: --replay: ghost.toml:5: no person 25 (people are 0-19)
--replay swept.toml|quorvel: --replay: swept.toml:3: [sweep] makes its conditions when the lab runs it
--replay .|quorvel: --replay: .: a folder without runs/plan.toml; not a quorvel-lab results folder
--condition move3|quorvel: --condition and --seed choose a run of --replay FILE|FOLDER
--replay study --speed 3|quorvel: unknown argument '--speed'
--replay|quorvel: --replay needs a value
EOF

# ---- analyze --page-url: each effect links the seeds of the largest and smallest difference ----
cat >linked.toml <<'EOF'
seeds = "1-6"
ticks = 60
every = 10
[analysis]
control = "control"
from = 10
outcomes = [ { series = "population", statistic = "final", bubble = 2 } ]
[[condition]]
name = "control"
[[condition]]
name = "m"
[[condition.intervention]]
tick = 10
move = { person = 3, bubble = 2 }
[[condition.intervention]]
tick = 30
move = { person = 12, bubble = 0 }
[[condition]]
name = "w"
parameters = { drop_below = 0.1 }
EOF
"$LAB" run linked.toml --out linked -j 1 >/dev/null 2>run.err || fail "run: $(cat run.err)"
"$LAB" analyze linked --page-url 'https://example.org/q/' >/dev/null 2>analyze.err || fail "analyze: $(cat analyze.err)"
# Bubble 2's final population per seed, from bubbles.csv itself.
expected=$(python3 - <<'EOF'
import csv
final = {}
for r in csv.DictReader(open('linked/bubbles.csv')):
    if r['tick'] == '60' and r['bubble'] == '2':
        final[(r['condition'], int(r['seed']))] = int(r['population'])
d = [(final[('m', s)] - final[('control', s)], s) for s in range(1, 7)]
hi = max(d, key=lambda x: x[0])  # the first seed among equals
lo = min(d, key=lambda x: x[0])
link = lambda c, s: '<a href="https://example.org/q/?seed=%d%s&amp;tick=60">%s</a>' % (
    s, '&amp;moves=10.3.2,30.12.0' if c == 'm' else '', c)
print('<td>largest %.3f: seed %d %s / %s<br>smallest %.3f: seed %d %s / %s</td>' % (
    hi[0], hi[1], link('m', hi[1]), link('control', hi[1]), lo[0], lo[1], link('m', lo[1]), link('control', lo[1])))
EOF
)
grep -qF -- "$expected" linked/report.html || fail "report.html lacks $expected"
grep -qF "<td>not on the page (other parameters or chosen moves)</td>" linked/report.html ||
    fail "the condition with other parameters has a link"
status=0
"$LAB" analyze linked --page-url 'javascript:alert(1)' 2>err.txt || status=$?
[ "$status" -eq 2 ] && grep -q "^quorvel-lab: --page-url must be the page's http:// or https:// address" err.txt ||
    fail "a javascript: page URL was not refused: $status $(cat err.txt)"

# ---- a replay starts with the people of its seed and makes its move ----
display_reachable || start_xvfb 1280x1024x24 || fail "no X display"
export SDL_AUDIODRIVER=dummy
"$QUORVEL" --replay study --condition move3 --seed 4 >replay.out 2>replay.err &
APP_PID=$!
wait_for 30 grep -q "^Replaying move3, seed 4 from study$" replay.out || fail "no replay line: $(cat replay.out replay.err)"
# generation_report heads its report with "seed 4"; the program's comes after its replay line.
"$REPORT" 4 | tail -n +2 >report.txt
lines=$(wc -l <report.txt)
wait_for 30 bash -c "[ \$(wc -l <replay.out) -gt $lines ]" || fail "no generation report: $(cat replay.out)"
sed -n "2,$((lines + 1))p" replay.out | cmp -s - report.txt ||
    fail "the replay's people are not seed 4's: $(sed -n '2,3p' replay.out | cut -c1-80)"
kill "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
APP_PID=""
echo "replay: ok"
