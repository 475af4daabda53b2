#!/usr/bin/env bash
# A Linux program the browser engine starts under Wine ends when the Windows program that started it
# is killed and its Wine session ends (the browser would otherwise run on for good). It runs on a
# Wine desktop of its own, whose server ends a few seconds after its last program.
# Usage: browser_orphan_test.sh PROBE
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
probe=$1
passed=0 failed=0
check() { # name command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "PASS $name"; passed=$((passed + 1)); else echo "FAIL $name"; failed=$((failed + 1)); fi
}
# A duration no other program uses, so the check finds only ours.
seconds=$((86000 + RANDOM % 400))
running() { pgrep -f "^/bin/sleep $seconds\$" >/dev/null || pgrep -f "^sleep $seconds\$" >/dev/null; }
out=$(mktemp)
trap 'rm -f "$out"; pkill -f "sleep $seconds\$" 2>/dev/null' EXIT
IVRA_TEST_TIMEOUT=60 "$ROOT/tools/wine-run.sh" "$probe" "$seconds" >"$out" 2>&1 &
runner=$!
for _ in $(seq 1 300); do running && break; sleep 0.1; done
check "the program was started" running
# The Windows program's own process, as Wine runs it.
pid=$(pgrep -f "^[^ ]*orphan_probe_win32.exe $seconds\$" | head -1)
check "the starting program runs" test -n "$pid"
[ -n "$pid" ] && kill -9 $pid
for _ in $(seq 1 300); do running || break; sleep 0.1; done
check "the program ended with the program that started it" bash -c "! pgrep -f 'sleep $seconds\$'"
wait $runner 2>/dev/null
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
