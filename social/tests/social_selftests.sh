#!/usr/bin/env bash
# The protocol and social self-tests of the built program under Wine: each passes every check, and
# a report that cannot be created gives exit code 2.
# Usage: social_selftests.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1
work=$(mktemp -d /tmp/ivra-social-selftest.XXXXXX)
trap 'rm -rf "$work"' EXIT
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
mkdir -p "$work/data"
export IVRA_DATA_DIR
IVRA_DATA_DIR=$(winpath "$work/data")
passed=0 failed=0
check() { # name command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "PASS $name"; passed=$((passed + 1)); else echo "FAIL $name"; failed=$((failed + 1)); fi
}
all_passed() { grep -q '^SUMMARY passed=[1-9][0-9]* failed=0' "$1" && ! grep -q '^FAIL' "$1"; }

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
