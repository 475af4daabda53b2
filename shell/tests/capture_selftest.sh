#!/usr/bin/env bash
# The capture protection self-test of the built program under Wine. Wine keeps no display affinity
# (setting one fails), so the checks that need the system to honour it fail there; the others pass,
# the report holds all seven checks and its summary, the exit code follows the report, and a report
# that cannot be created gives exit code 2.
# Usage: capture_selftest.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1
. "$ROOT/tests/selftest_script.sh" capture-selftest

report="$work/report.txt"
"$ROOT/tools/wine-run.sh" "$program" --capture-protection-selftest "$(winpath "$report")"
rc=$?
cat "$report"
check "seven checks and the summary" test "$(grep -cE '^(PASS|FAIL) ' "$report")" -eq 7 -a "$(grep -c '^SUMMARY ' "$report")" -eq 1
for line in "A local test top-level window is created" "Initial capture affinity is readable" \
            "Returning to a public surface restores the original affinity" \
            "Child windows are not falsely reported as protected top-level windows"; do
  check "passes: $line" grep -qx "PASS $line" "$report"
done
if grep -q '^FAIL' "$report"; then want=1; else want=0; fi
check "the exit code follows the report" test $rc -eq $want
"$ROOT/tools/wine-run.sh" "$program" --capture-protection-selftest "$(winpath "$work/absent/report.txt")"
check "an unwritable report exits 2" test $? -eq 2

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
