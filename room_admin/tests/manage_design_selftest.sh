#!/usr/bin/env bash
# The management design self-test of the built program under Wine: exit code 0, no FAIL line, the
# checks of every phase present, the VALUE lines of the Arabic General page, and the five pictures
# (copied to the artefacts); a report in a missing folder gives exit code 2.
# Usage: manage_design_selftest.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1
. "$ROOT/tests/selftest_script.sh" manage-design

report="$work/manage-design.txt"
snaps=(IVRA_FLAT_SNAP IVRA_MANAGE_GENERAL_SNAP IVRA_MANAGE_GENERAL_AR_SNAP IVRA_MANAGE_LOG_SNAP IVRA_MANAGE_BACKUP_SNAP)
for v in "${snaps[@]}"; do export "$v=$(winpath "$work/$v.png")"; done
"$ROOT/tools/wine-run.sh" "$program" --manage-design-selftest "$(winpath "$report")"
check "the self-test exits 0" test $? -eq 0
grep '^FAIL' "$report" 2>/dev/null
check "no check failed" bash -c "! grep -q '^FAIL' '$report'"
check "the 119 checks of every phase ran" test "$(grep -c '^PASS ' "$report")" -eq 119
check "fifteen previewed presets" test "$(grep -c '^PASS Preset [0-9]* updates' "$report")" -eq 15
check "thirty room presets" test "$(grep -c '^PASS Actual room preset' "$report")" -eq 30
check "six Arabic values" test "$(grep -c '^VALUE ' "$report")" -eq 6
for v in "${snaps[@]}"; do check "the picture $v" is_png "$work/$v.png"; done
if [ -n "${IVRA_ARTIFACT_DIR:-}" ]; then
  mkdir -p "$IVRA_ARTIFACT_DIR"
  for v in "${snaps[@]}"; do cp "$work/$v.png" "$IVRA_ARTIFACT_DIR/manage-design-$v.png" 2>/dev/null; done
fi

"$ROOT/tools/wine-run.sh" "$program" --manage-design-selftest "$(winpath "$work/missing/report.txt")"
check "a report in a missing folder gives exit code 2" test $? -eq 2

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
