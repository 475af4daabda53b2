#!/usr/bin/env bash
# The program's games self-test under Wine against its fixture server (a stand-in behind one
# port: IVRA_GAMES_FIXTURE_PORT, else a free one). Usage: games_selftest.sh PROGRAM REPORT
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1 report=$2
work=$(mktemp -d /tmp/ivra-games-selftest.XXXXXX)
fixture_pid=
trap '[ -n "$fixture_pid" ] && kill "$fixture_pid" 2>/dev/null; rm -rf "$work"' EXIT
node "$ROOT/games/tests/selftest/games_fixture.mjs" "${IVRA_GAMES_FIXTURE_PORT:-0}" > "$work/fixture.log" 2>&1 &
fixture_pid=$!
for _ in $(seq 1 300); do grep -q '^ready ' "$work/fixture.log" && break; sleep 0.1; done
port=$(sed -n 's/^ready \([0-9]*\)$/\1/p' "$work/fixture.log" | head -n 1)
[ -n "$port" ] || { cat "$work/fixture.log"; echo "the fixture server did not start"; exit 1; }
# The UI test script sits at ../verification/games-ui/ from the program's working folder.
cp -r "$ROOT/games/tests/selftest/verification" "$work/"
mkdir -p "$work/run" "$work/data" "$(dirname "$report")"
winreport="Z:${report//\//\\}"
# The program ends the test itself after 180 s; a run that outlasts that is stopped at 200 s, inside
# CTest's limit of 240 s, so that what it reported so far and the fixture's log are still printed.
(cd "$work/run" && IVRA_DATA_DIR="Z:${work//\//\\}\\data" IVRA_GAMES_FIXTURE_PORT=$port \
  IVRA_TEST_TIMEOUT=${IVRA_TEST_TIMEOUT:-200} "$ROOT/tools/wine-run.sh" "$program" --games-selftest "$winreport")
rc=$?
cat "$report" 2>/dev/null
echo "exit code $rc"
if ! { [ "$rc" -eq 0 ] && grep -q 'SUMMARY passed=[1-9][0-9]* failed=0' "$report"; }; then
  # Whether the fixture was still there, and what it said.
  echo "fixture server: $(kill -0 "$fixture_pid" 2>/dev/null && echo running || echo ended) on port $port"
  tail -n 40 "$work/fixture.log"
  exit 1
fi
# Without a fixture server: one failed check and exit code 1.
kill "$fixture_pid" 2>/dev/null; wait "$fixture_pid" 2>/dev/null; fixture_pid=
(cd "$work/run" && IVRA_DATA_DIR="Z:${work//\//\\}\\data" IVRA_GAMES_FIXTURE_PORT=$port \
  "$ROOT/tools/wine-run.sh" "$program" --games-selftest "$winreport.nofixture")
rc=$?
cat "$report.nofixture"
[ "$rc" -eq 1 ] && grep -q '^FAIL Fixture available' "$report.nofixture" && grep -q 'SUMMARY passed=0 failed=1' "$report.nofixture"
