#!/usr/bin/env bash
# The chat page self-test of the built program under Wine: every check passes, the page's picture
# is written (copied to the artefact directory as chat_page_selftest.png), and a report that
# cannot be created gives exit code 2. The program runs in FOLDER, whose verification/fixtures hold
# the voice-note recordings the build made.
# Usage: chat_selftests.sh PROGRAM FOLDER
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
program=$1 folder=$2
. "$ROOT/tools/desktop-slot.sh" "$@"
. "$ROOT/tests/selftest_script.sh" chat-selftest

report="$work/chat-page.txt"
(cd "$folder" && "$ROOT/tools/wine-run.sh" "$program" --chat-page-selftest "$(winpath "$report")")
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
