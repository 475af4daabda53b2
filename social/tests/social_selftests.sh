#!/usr/bin/env bash
# The protocol and social self-tests of the built program under Wine: each passes every check (the
# social one also completes its page and its picture), and a report that cannot be created gives
# exit code 2.
# Usage: social_selftests.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1
. "$ROOT/tests/selftest_script.sh" social-selftest

# The social report's summary also says whether the page run completed (its picture was taken).
summary_passed() { grep -Eq '^SUMMARY passed=[1-9][0-9]* failed=0( completed=1)?$' "$1" && ! grep -q '^FAIL' "$1"; }

for t in ${IVRA_SOCIAL_SELFTESTS:-protocol-selftest social-selftest}; do
  report="$work/$t.txt"
  "$ROOT/tools/wine-run.sh" "$program" "--$t" "$(winpath "$report")"
  check "--$t exits 0" test $? -eq 0
  grep '^FAIL' "$report" 2>/dev/null
  check "--$t reports every check passed" summary_passed "$report"
  [ "$t" = social-selftest ] && check "--$t takes the page's picture" is_png "$report.png"
  "$ROOT/tools/wine-run.sh" "$program" "--$t" "$(winpath "$work/absent/report.txt")"
  check "--$t with an unwritable report exits 2" test $? -eq 2
done
if [ -n "${IVRA_ARTIFACT_DIR:-}" ]; then
  mkdir -p "$IVRA_ARTIFACT_DIR"
  cp "$work"/*.png "$IVRA_ARTIFACT_DIR/" 2>/dev/null
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
