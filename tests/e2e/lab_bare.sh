#!/usr/bin/env bash
# quorvel-lab on a bare cluster node: no window, font or sound library among
# the libraries it links (ldd), and it runs in a root that holds nothing but
# itself and those libraries (chroot, as root), writing the bytes it writes here.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/lib/lab.bash"
lab_begin lab-bare "$1"
skip() { echo "SKIP: $*"; exit 77; }

libraries=$(ldd "$LAB" | grep -o '/[^ ]*' | sort -u)
forbidden=$(echo "$libraries" | grep -iE 'SDL|freetype|X11|xcb|wayland|pulse|asound|cairo|pango|plplot|fontconfig|GL' || true)
[ -z "$forbidden" ] || fail "quorvel-lab links $(echo $forbidden)"

cd "$WORK"
"$LAB" run --seeds 1-3 --ticks 120 --every 10 --out here -j 2 >/dev/null 2>&1 || fail "run on this machine"
[ "$(id -u)" -eq 0 ] || skip "a bare root needs chroot, as root (scripts/test runs as root)"
mkdir -p root/bin root/proc root/tmp
cp "$LAB" root/bin/quorvel-lab
for library in $libraries; do
    mkdir -p "root$(dirname "$library")" && cp -L "$library" "root$library"
done
[ "$(find root -type f | wc -l)" -le 16 ] || fail "the bare root holds more than the lab and its libraries"
mount -t proc proc root/proc 2>/dev/null && trap 'umount root/proc 2>/dev/null || true; cleanup' EXIT
chroot root /bin/quorvel-lab run --seeds 1-3 --ticks 120 --every 10 --out /tmp/bare -j 2 >bare.out 2>bare.err ||
    fail "run in the bare root: $(cat bare.err)"
grep -q "^3 runs in /tmp/bare" bare.out || fail "the bare run said $(cat bare.out)"
for table in bubbles activities traits summary conditions; do
    cmp -s "here/$table.csv" "root/tmp/bare/$table.csv" || fail "$table.csv differs in the bare root"
done
# Without quorvel-lab-plot beside it, plot says what is missing.
set +e
chroot root /bin/quorvel-lab plot /tmp/bare >/dev/null 2>plot.err; status=$?
set -e
[ $status -eq 1 ] && grep -qx "quorvel-lab: plot needs /bin/quorvel-lab-plot, installed with quorvel-lab: No such file or directory" plot.err ||
    fail "plot in the bare root: $status $(cat plot.err)"
echo "lab_bare: ok ($(echo "$libraries" | wc -l) libraries)"
