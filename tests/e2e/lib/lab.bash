# Sourced by the lab's end-to-end tests.
# fail MESSAGE: the test stops with it.
# lab_begin NAME PROGRAM: LAB is the quorvel-lab beside PROGRAM (a build's
#   quorvel), WORK a scratch folder of the test's own, removed on exit unless
#   KEEP_WORK is set (by cleanup, which a test's own EXIT trap may call).
fail() { echo "FAIL: $*" >&2; exit 1; }
cleanup() { [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"; }

lab_begin() {
    LAB="$(dirname "$(readlink -f "$2")")/quorvel-lab"
    WORK=$(mktemp -d "/tmp/quorvel-$1.XXXXXX")
    trap cleanup EXIT
    [ -x "$LAB" ] || fail "no quorvel-lab beside $2"
}
