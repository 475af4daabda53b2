#!/usr/bin/env bash
# The protocol and social self-tests of the built program under Wine: each passes every check, and
# a report that cannot be created gives exit code 2.
# Usage: social_selftests.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1
. "$ROOT/tests/selftest_script.sh" social-selftest

for t in ${IVRA_SOCIAL_SELFTESTS:-protocol-selftest}; do
  report="$work/$t.txt"
  "$ROOT/tools/wine-run.sh" "$program" "--$t" "$(winpath "$report")"
  check "--$t exits 0" test $? -eq 0
  grep '^FAIL' "$report" 2>/dev/null
  check "--$t reports every check passed" all_passed "$report"
  "$ROOT/tools/wine-run.sh" "$program" "--$t" "$(winpath "$work/absent/report.txt")"
  check "--$t with an unwritable report exits 2" test $? -eq 2
done
if [ -n "${IVRA_ARTIFACT_DIR:-}" ]; then
  mkdir -p "$IVRA_ARTIFACT_DIR"
  cp "$work"/*.png "$IVRA_ARTIFACT_DIR/" 2>/dev/null
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
