#!/usr/bin/env bash
# The chat page self-test of the built program under Wine: every check passes, the page's picture
# is written (copied to the artefact directory as chat_page_selftest.png), and a report that
# cannot be created gives exit code 2.
# Usage: chat_selftests.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
program=$1
work=$(mktemp -d /tmp/ivra-chat-selftest.XXXXXX)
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
all_passed() { grep -q '^SUMMARY passed=[1-9][0-9]* failed=0$' "$1" && ! grep -q '^FAIL' "$1"; }

report="$work/chat-page.txt"
"$ROOT/tools/wine-run.sh" "$program" --chat-page-selftest "$(winpath "$report")"
check "--chat-page-selftest exits 0" test $? -eq 0
grep '^FAIL' "$report" 2>/dev/null
grep '^BENCH' "$report" 2>/dev/null
check "--chat-page-selftest reports every check passed" all_passed "$report"
check "the chat page is pictured" test -s "$report.png"
"$ROOT/tools/wine-run.sh" "$program" --chat-page-selftest "$(winpath "$work/absent/report.txt")"
check "--chat-page-selftest with an unwritable report exits 2" test $? -eq 2
if [ -n "${IVRA_ARTIFACT_DIR:-}" ]; then
  mkdir -p "$IVRA_ARTIFACT_DIR"
  cp "$report.png" "$IVRA_ARTIFACT_DIR/chat_page_selftest.png" 2>/dev/null
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
