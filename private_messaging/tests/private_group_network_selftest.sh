#!/usr/bin/env bash
# The program's --private-group-network-selftest under Wine against the peer fixture on a free
# loopback port: the group receives both members' voice notes, and the window leaves the group in
# order after the phone left (the fixture sees the leave).
# Usage: private_group_network_selftest.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1
work=$(mktemp -d /tmp/ivra-group-net.XXXXXX)
fixture_pid=""
trap '[ -n "$fixture_pid" ] && kill "$fixture_pid" 2>/dev/null; rm -rf "$work"' EXIT
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
passed=0 failed=0
check() { # name command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "PASS $name"; passed=$((passed + 1)); else echo "FAIL $name"; failed=$((failed + 1)); fi
}

node "$ROOT/devserver/tools/private-group-fixture.js" --port 0 >"$work/fixture.out" 2>&1 &
fixture_pid=$!
for _ in $(seq 50); do grep -q '^group-fixture-port ' "$work/fixture.out" && break; sleep 0.1; done
port=$(sed -n 's/^group-fixture-port //p' "$work/fixture.out")
check "the fixture listens" test -n "$port"

mkdir -p "$work/data"
IVRA_DATA_DIR=$(winpath "$work/data") IVRA_GROUP_FIXTURE_PORT=$port \
  "$ROOT/tools/wine-run.sh" "$program" --private-group-network-selftest "$(winpath "$work/report.txt")"
check "exits 0" test $? -eq 0
cat "$work/report.txt" 2>/dev/null
check "both members' notes reached the group" grep -qx 'PASS Windows authenticated and decrypted mobile AAC and independent Node AAC into the group, not public text' "$work/report.txt"
check "orderly departure" grep -qx 'PASS group receive isolation and orderly departure' "$work/report.txt"
status=$(node -e 'fetch(process.argv[1]).then((r)=>r.text()).then((t)=>process.stdout.write(t))' "http://127.0.0.1:$port/status")
check "the window left the group" grep -q '"windowsLeft":true' <<<"$status"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
