#!/usr/bin/env bash
# --private-mls-selftest of the built program under Wine against the library beside it: six checks
# pass with the library's digest; another digest fails after the first check; a report that cannot
# be created gives exit code 2.
# Usage: private_mls_selftest.sh PROGRAM LIBRARY
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1
library=$2
work=$(mktemp -d /tmp/ivra-mls-selftest.XXXXXX)
trap 'rm -rf "$work"' EXIT
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
passed=0 failed=0
check() { # name command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "PASS $name"; passed=$((passed + 1)); else echo "FAIL $name"; failed=$((failed + 1)); fi
}
lines_are() { [ "$(tr -d '\r' <"$1" | grep -c '^PASS ')" = "$2" ] && [ "$(tr -d '\r' <"$1" | tail -n 1)" = "$3" ]; }
digest=$(sha256sum "$library" | cut -d' ' -f1)

"$ROOT/tools/wine-run.sh" "$program" --private-mls-selftest "$(winpath "$library")" "$digest" "$(winpath "$work/good.txt")"
check "the built library passes" test $? -eq 0
cat "$work/good.txt" 2>/dev/null
check "six checks and the summary" lines_are "$work/good.txt" 6 "SUMMARY passed=6 failed=0"

"$ROOT/tools/wine-run.sh" "$program" --private-mls-selftest "$(winpath "$library")" "$(printf '%064d' 0 | tr 0 f)" "$(winpath "$work/bad.txt")"
check "another digest fails" test $? -eq 1
check "another digest stops after the tamper check" lines_are "$work/bad.txt" 1 "FAIL native Windows application assertion"

"$ROOT/tools/wine-run.sh" "$program" --private-mls-selftest "$(winpath "$library")" "$digest" "$(winpath "$work/absent/r.txt")"
check "an unwritable report gives exit code 2" test $? -eq 2

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
