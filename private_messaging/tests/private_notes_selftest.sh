#!/usr/bin/env bash
# The program's --private-notes-selftest under Wine: with the independent fixture in
# verification/fixtures of the working folder it passes its eight checks; without it the report
# holds only the fixture's FAIL line and the exit code is 1; an unwritable report gives 2.
# Usage: private_notes_selftest.sh PROGRAM FIXTURE
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1 fixture=$2
work=$(mktemp -d /tmp/ivra-notes-selftest.XXXXXX)
trap 'rm -rf "$work"' EXIT
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
passed=0 failed=0
check() { # name command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "PASS $name"; passed=$((passed + 1)); else echo "FAIL $name"; failed=$((failed + 1)); fi
}

mkdir -p "$work/with/verification/fixtures" "$work/without"
cp "$fixture" "$work/with/verification/fixtures/private-notes-interop.json"
(cd "$work/with" && "$ROOT/tools/wine-run.sh" "$program" --private-notes-selftest "$(winpath "$work/with/report.txt")")
check "exits 0 with the fixture" test $? -eq 0
cat "$work/with/report.txt" 2>/dev/null
check "eight checks passed" grep -qx 'SUMMARY passed=8 failed=0' "$work/with/report.txt"
check "eight PASS lines" test "$(grep -c '^PASS ' "$work/with/report.txt")" -eq 8

(cd "$work/without" && "$ROOT/tools/wine-run.sh" "$program" --private-notes-selftest "$(winpath "$work/without/report.txt")")
check "exits 1 without the fixture" test $? -eq 1
check "only the fixture's FAIL line" test "$(cat "$work/without/report.txt")" = "FAIL Independent interop fixture loads"

(cd "$work/with" && "$ROOT/tools/wine-run.sh" "$program" --private-notes-selftest "$(winpath "$work/absent/report.txt")")
check "an unwritable report exits 2" test $? -eq 2

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
