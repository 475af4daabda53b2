#!/usr/bin/env bash
# The program's --private-groups-selftest under Wine: every check of the group tab, its bar and
# leave control, the queued group text and the notice window passes; the room form's and the
# add-person dialog's pictures are written in both languages (kept in the artefacts), and the
# photo-comment and game-invitation notices reach the notice window. An unwritable report gives 2.
# Usage: private_groups_selftest.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1
. "$ROOT/tests/selftest_script.sh" groups-selftest

mkdir -p "$work/data"
IVRA_DATA_DIR=$(winpath "$work/data") "$ROOT/tools/wine-run.sh" "$program" --private-groups-selftest "$(winpath "$work/report.txt")"
code=$?
grep '^FAIL' "$work/report.txt" 2>/dev/null
check "twenty checks and a summary" test "$(grep -cE '^(PASS|FAIL) ' "$work/report.txt")" -eq 20
check "the summary is the last line" bash -c "tail -1 '$work/report.txt' | grep -qE '^SUMMARY passed=[0-9]+ failed=[0-9]+$'"
check "every check passes" all_passed "$work/report.txt"
check "the self-test exits 0" test $code -eq 0
for f in report.txt.png report.txt.en.png report.txt.ar.png report.txt.en.add-person.png report.txt.ar.add-person.png; do
  check "picture $f" test -s "$work/$f"
done
if [ -n "${IVRA_ARTIFACT_DIR:-}" ]; then
  mkdir -p "$IVRA_ARTIFACT_DIR/private_groups" && cp "$work"/*.png "$IVRA_ARTIFACT_DIR/private_groups/" 2>/dev/null
fi

IVRA_DATA_DIR=$(winpath "$work/data") "$ROOT/tools/wine-run.sh" "$program" --private-groups-selftest "$(winpath "$work/absent/report.txt")"
check "an unwritable report gives 2" test $? -eq 2

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
