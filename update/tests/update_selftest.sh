#!/usr/bin/env bash
# --windows-update-selftest of the built program under Wine: every check passes, the screenshots
# are PNG files, the staged fixture is gone afterwards, a second run passes as well, and a report
# that cannot be created gives exit code 2.
# Usage: update_selftest.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
program=$1
work=$(mktemp -d /tmp/ivra-update-selftest.XXXXXX)
trap 'rm -rf "$work"' EXIT
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
export IVRA_DATA_DIR
IVRA_DATA_DIR=$(winpath "$work/data")
passed=0 failed=0
check() { # name command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "PASS $name"; passed=$((passed + 1)); else echo "FAIL $name"; failed=$((failed + 1)); fi
}
is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }
summary_is() { [ "$(tr -d '\r' <"$1" | tail -n 1)" = "$2" ]; }
no_staged_files() { [ -z "$(ls -A "$work/data/updates" 2>/dev/null)" ]; }

for run in 1 2; do
  report="$work/report-$run.txt"
  "$ROOT/tools/wine-run.sh" "$program" --windows-update-selftest "$(winpath "$report")"
  check "run $run exits 0" test $? -eq 0
  grep FAIL "$report" 2>/dev/null
  check "run $run reports every check passed" summary_is "$report" "SUMMARY passed=62 failed=0"
  for shot in prompt progress download; do
    for lang in en ar; do check "run $run screenshot $shot-$lang" is_png "$report.$shot-$lang.png"; done
  done
  check "run $run removes its staged fixture" no_staged_files
done

"$ROOT/tools/wine-run.sh" "$program" --windows-update-selftest "$(winpath "$work/absent/report.txt")"
check "an unwritable report gives exit code 2" test $? -eq 2

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
