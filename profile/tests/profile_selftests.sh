#!/usr/bin/env bash
# The own-profile and profile page self-tests of the built program under Wine: each passes every
# check and leaves its pictures, and a report that cannot be created gives exit code 2.
# Usage: profile_selftests.sh PROGRAM [SELFTEST...]   (default: every own-profile self-test)
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1
shift
tests=("$@")
[ ${#tests[@]} -gt 0 ] || tests=(general-profile-selftest profile-page-selftest photo-page-selftest)
work=$(mktemp -d /tmp/ivra-profile-selftest.XXXXXX)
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
is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }
# Reports with a summary line pass by it; those without (the local page tests) by their lines.
all_passed() {
  ! grep -q '^FAIL' "$1" || return 1
  if grep -q '^SUMMARY' "$1"; then grep -q '^SUMMARY passed=[1-9][0-9]* failed=0$' "$1"; else grep -q '^PASS' "$1"; fi
}

for t in "${tests[@]}"; do
  report="$work/$t.txt"
  "$ROOT/tools/wine-run.sh" "$program" "--$t" "$(winpath "$report")"
  check "--$t exits 0" test $? -eq 0
  grep '^FAIL' "$report" 2>/dev/null
  check "--$t reports every check passed" all_passed "$report"
  "$ROOT/tools/wine-run.sh" "$program" "--$t" "$(winpath "$work/absent/report.txt")"
  check "--$t with an unwritable report exits 2" test $? -eq 2
  for png in "$report"*.png; do
    [ -e "$png" ] && check "--$t pictures $(basename "$png")" is_png "$png"
  done
done
if [ -n "${IVRA_ARTIFACT_DIR:-}" ]; then
  mkdir -p "$IVRA_ARTIFACT_DIR"
  for png in "$work"/*.png; do [ -e "$png" ] && cp "$png" "$IVRA_ARTIFACT_DIR/profile-$(basename "$png")"; done
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
