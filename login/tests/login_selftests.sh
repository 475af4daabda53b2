#!/usr/bin/env bash
# --login-flow-selftest and --lobby-login-selftest of the built program under Wine with an
# isolated data directory: every check passes (twice in a row, so a run leaves nothing behind that
# changes the next), the screenshots are PNG files, a run without IVRA_DATA_DIR writes only its
# isolation failure and exits 2, and a report that cannot be created gives exit code 2.
# Usage: login_selftests.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1
work=$(mktemp -d /tmp/ivra-login-selftest.XXXXXX)
trap 'rm -rf "$work"' EXIT
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
mkdir -p "$work/data"
passed=0 failed=0
check() { # name command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "PASS $name"; passed=$((passed + 1)); else echo "FAIL $name"; failed=$((failed + 1)); fi
}
is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }
all_passed() { grep -q '^SUMMARY passed=[1-9][0-9]* failed=0$' "$1" && ! grep -q '^FAIL' "$1"; }
only_line() { [ "$(cat "$1")" = "$2" ]; }

for run in 1 2; do
  for t in login-flow lobby-login; do
    report="$work/$t-$run.txt"
    IVRA_DATA_DIR=$(winpath "$work/data") "$ROOT/tools/wine-run.sh" "$program" "--$t-selftest" "$(winpath "$report")"
    check "run $run --$t-selftest exits 0" test $? -eq 0
    grep '^FAIL' "$report" 2>/dev/null
    check "run $run --$t-selftest reports every check passed" all_passed "$report"
  done
  for shot in 01-language 02-registered-saved 03-saved-dropdown 04-avatars 05-source-error 06-connecting 07-network-error; do
    check "run $run screenshot $shot" is_png "$work/login-flow-$run.txt.$shot.png"
  done
  check "run $run lobby loading screenshot" is_png "$work/lobby-login-$run.txt.loading.png"
done

env -u IVRA_DATA_DIR "$ROOT/tools/wine-run.sh" "$program" --login-flow-selftest "$(winpath "$work/bare-flow.txt")"
check "the flow test without an isolated data directory exits 2" test $? -eq 2
check "... and writes only its isolation failure" only_line "$work/bare-flow.txt" "FAIL Requires isolated IVRA_DATA_DIR"
env -u IVRA_DATA_DIR "$ROOT/tools/wine-run.sh" "$program" --lobby-login-selftest "$(winpath "$work/bare-lobby.txt")"
check "the lobby test without an isolated data directory exits 2" test $? -eq 2
check "... and writes only its isolation failure" only_line "$work/bare-lobby.txt" \
  "FAIL Selftest requires isolated IVRA_DATA_DIR to protect real favorites"

IVRA_DATA_DIR=$(winpath "$work/data") "$ROOT/tools/wine-run.sh" "$program" --login-flow-selftest "$(winpath "$work/absent/report.txt")"
check "an unwritable report gives exit code 2" test $? -eq 2

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
