#!/usr/bin/env bash
# The design self-test of the built program under Wine: every check passes except the named known
# failures (a known one that passes is noted, to be taken off the list), the chat view's picture is
# left beside the report, and a report that cannot be created gives exit code 2.
# Usage: design_selftest.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1
. "$ROOT/tests/selftest_script.sh" design-selftest
# Checks that may fail for a known reason.
known=()

report="$work/design.txt"
"$ROOT/tools/wine-run.sh" "$program" --design-selftest "$(winpath "$report")"
code=$?
cat "$report" 2>/dev/null
unexpected=$(grep '^FAIL ' "$report" 2>/dev/null | sed 's/^FAIL //' | grep -vxF -f <(printf '%s\n' "${known[@]}"))
check "--design-selftest fails no check outside the known list" test -z "$unexpected"
for k in "${known[@]}"; do
  grep -qxF "PASS $k" "$report" 2>/dev/null && echo "NOTE known failure '$k' passes now: take it off the list"
done
check "--design-selftest ran every check" grep -q '^SUMMARY passed=[1-9][0-9]* failed=[0-9]*$' "$report"
check "--design-selftest reports 47 checks" \
  test "$(grep -c '^PASS \|^FAIL ' "$report" 2>/dev/null)" -eq 47
nfail=$(grep -c '^FAIL ' "$report" 2>/dev/null)
if [ "$nfail" -eq 0 ]; then check "--design-selftest exits 0" test $code -eq 0; else check "--design-selftest exits 1" test $code -eq 1; fi
check "the design test pictures the chat view" is_png "$report.png"
"$ROOT/tools/wine-run.sh" "$program" --design-selftest "$(winpath "$work/absent/report.txt")"
check "--design-selftest with an unwritable report exits 2" test $? -eq 2
if [ -n "${IVRA_ARTIFACT_DIR:-}" ]; then
  mkdir -p "$IVRA_ARTIFACT_DIR"
  cp "$report.png" "$IVRA_ARTIFACT_DIR/design-selftest.png" 2>/dev/null
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
