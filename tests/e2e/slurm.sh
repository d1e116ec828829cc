#!/usr/bin/env bash
# The lab guide's Slurm array script, taken from docs/lab.md as it stands, run
# under a real single-node Slurm (Debian's slurm-wlm) started here in the
# foreground with its own configuration in a temporary folder; the shards are
# merged and compared byte for byte with one run on one machine.
# Needs root (slurmd runs jobs as their user and wants to be root); skips
# otherwise.
set -euo pipefail

LAB_DIR="$(dirname "$(readlink -f "$1")")"
LAB="$LAB_DIR/quorvel-lab"
GUIDE="$(cd "$(dirname "$0")/../.." && pwd)/docs/lab.md"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/lib/wait.bash"

[ -x "$LAB" ] || fail "no quorvel-lab beside $1"
[ "$(id -u)" -eq 0 ] || skip "a test Slurm needs root to start slurmctld and slurmd (scripts/test runs as root)"
for tool in slurmctld slurmd sbatch squeue sinfo; do
    command -v "$tool" >/dev/null || skip "$tool is missing: install slurm-wlm (scripts/test does)"
done

WORK=$(mktemp -d /tmp/quorvel-slurm-e2e.XXXXXX)
ctld_pid=""
slurmd_pid=""
stop_daemon() {  # stop_daemon PID: SIGTERM, then wait for it to be gone
    [ -n "$1" ] || return 0
    kill -TERM "$1" 2>/dev/null || return 0
    gone() { ! kill -0 "$1" 2>/dev/null; }
    wait_for 30 gone "$1" || kill -KILL "$1" 2>/dev/null || true
}
cleanup() {
    stop_daemon "$slurmd_pid"
    stop_daemon "$ctld_pid"
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
show_logs() {
    echo "--- slurmctld.log" >&2; tail -n 30 "$WORK/slurmctld.log" >&2 2>/dev/null || true
    echo "--- slurmd.log" >&2; tail -n 30 "$WORK/slurmd.log" >&2 2>/dev/null || true
    for f in "$WORK"/job/slurm-*.out; do [ -e "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
    return 0
}

# Ports of our own, so another Slurm (or another session's test) is left alone.
free_port() {
    local p
    for _ in $(seq 1 200); do
        p=$((20000 + RANDOM % 30000))
        [ -z "$(ss -Hltn "sport = :$p" 2>/dev/null)" ] && [ "$p" != "${1:-}" ] && { echo "$p"; return 0; }
    done
    return 1
}
ctld_port=$(free_port) || fail "no free port for slurmctld"
slurmd_port=$(free_port "$ctld_port") || fail "no free port for slurmd"

host=$(hostname -s)
cpus=$(nproc)
mkdir -p "$WORK/state" "$WORK/spool" "$WORK/job"
export SLURM_CONF="$WORK/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=quorveltest
SlurmctldHost=$host
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/none
CredType=cred/none
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SchedulerParameters=batch_sched_delay=0
MpiDefault=none
ReturnToService=2
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
StateSaveLocation=$WORK/state
SlurmdSpoolDir=$WORK/spool
SlurmctldPidFile=$WORK/slurmctld.pid
SlurmdPidFile=$WORK/slurmd.pid
SlurmctldLogFile=$WORK/slurmctld.log
SlurmdLogFile=$WORK/slurmd.log
NodeName=$host CPUs=$cpus State=UNKNOWN
PartitionName=quorvel Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF

# ---- the guide's scripts, byte for byte: the bash blocks that hold #SBATCH and sbatch ----
guide_block() {  # guide_block PATTERN: the first bash block of docs/lab.md matching it
    awk -v pattern="$1" '/^```bash$/ { block = ""; inside = 1; next }
         inside && /^```$/ { inside = 0; if (block ~ pattern) { printf "%s", block; exit } next }
         inside { block = block $0 "\n" }' "$GUIDE"
}
guide_block '#SBATCH' >"$WORK/job/array.sh"
guide_block 'sbatch --dependency' >"$WORK/job/submit.sh"
grep -q '^#SBATCH --array=' "$WORK/job/array.sh" || fail "no Slurm array script (a bash block with #SBATCH) in docs/lab.md"
grep -q 'afterok' "$WORK/job/submit.sh" || fail "docs/lab.md's submission does not make the merge wait for the array"
! grep -q '^#SBATCH --cpus-per-task=' "$WORK/job/array.sh" || fail "docs/lab.md's array script fixes its CPUs per task"
grep -q 'quorvel-lab run experiment.toml' "$WORK/job/array.sh" || fail "docs/lab.md's Slurm script does not run experiment.toml"
tasks=$(sed -n 's/^#SBATCH --array=0-\([0-9]*\)$/\1/p' "$WORK/job/array.sh")
[ -n "$tasks" ] || fail "docs/lab.md's array is not 0-N"
tasks=$((tasks + 1))

# An experiment of several conditions, so the shards hold runs of each.
cat >"$WORK/job/experiment.toml" <<'EOF'
seeds = "1-6"
ticks = 300
every = 25
record_people = true

[[condition]]
name = "control"

[[condition]]
name = "move3"
parameters = { revival_strength = 0.1 }
[[condition.intervention]]
tick = 100
move = { person = 3, bubble = 2 }

[[condition]]
name = "slow"
parameters = { peer_factor = [0.9, 1.1] }
EOF

# ---- a single-node Slurm in the foreground ----
slurmctld -D -i -f "$SLURM_CONF" >"$WORK/slurmctld.out" 2>&1 &
ctld_pid=$!
slurmd -D -f "$SLURM_CONF" >"$WORK/slurmd.out" 2>&1 &
slurmd_pid=$!
node_idle() {
    kill -0 "$ctld_pid" 2>/dev/null && kill -0 "$slurmd_pid" 2>/dev/null || return 1
    [ "$(sinfo -h -n "$host" -o %t 2>/dev/null)" = "idle" ]
}
if ! wait_for 60 node_idle; then
    cat "$WORK/slurmctld.out" "$WORK/slurmd.out" >&2
    show_logs
    fail "the test Slurm's node $host did not become idle within 60 s"
fi

# The guide's submission as it stands: tasks as wide as the node, the merge after them.
cd "$WORK/job"
PATH="$LAB_DIR:$PATH" bash submit.sh >submit.out 2>&1 || { cat submit.out >&2; show_logs; fail "docs/lab.md's submission failed"; }
jobs_gone() {
    local out
    out=$(squeue -h 2>/dev/null) || { kill -0 "$ctld_pid" 2>/dev/null && return 1 || return 0; }
    [ -z "$out" ]
}
wait_for 300 jobs_gone || { show_logs; fail "the array and its merge not done within 300 s"; }
kill -0 "$ctld_pid" 2>/dev/null || { show_logs; fail "slurmctld died during the job"; }

shards=()
for i in $(seq 0 $((tasks - 1))); do
    [ -f "shards/$i/bubbles.csv" ] || { show_logs; fail "array task $i wrote no shards/$i/bubbles.csv"; }
    shards+=("shards/$i")
    grep -q "\"jobs\": $cpus,\$" "shards/$i/experiment.json" || fail "task $i did not run on the node's $cpus CPUs"
done
[ -f results/manifest.tsv ] || { show_logs; fail "the merge job left no results/manifest.tsv"; }
"$LAB" run experiment.toml --out single -j 2 >single.out 2>single.err || fail "one run: $(cat single.err)"

compared=0
for table in single/*.csv; do
    name=$(basename "$table")
    cmp -s "$table" "results/$name" || fail "$name of the merged shards differs from one run's"
    compared=$((compared + 1))
done
[ $compared -ge 4 ] || fail "only $compared tables to compare"
for c in control move3 slow; do
    grep -q "^$c," results/bubbles.csv || fail "merged bubbles.csv lacks condition $c"
done
echo "ok: $tasks Slurm array tasks on $host, merged: $compared tables byte for byte as one run"
