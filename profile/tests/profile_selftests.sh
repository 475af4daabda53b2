#!/usr/bin/env bash
# The own-profile, local HTML, profile, photo and mobile profile page self-tests of the built program under Wine: each passes every
# check and leaves its pictures, and a report that cannot be created gives exit code 2.
# Usage: profile_selftests.sh PROGRAM [SELFTEST...]   (default: every own-profile self-test)
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1
shift
tests=("$@")
[ ${#tests[@]} -gt 0 ] || tests=(general-profile-selftest html-selftest profile-page-selftest photo-page-selftest mobile-profile-selftest)
. "$ROOT/tests/selftest_script.sh" profile-selftest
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
