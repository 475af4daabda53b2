#!/usr/bin/env bash
# The reconnect self-test of the built program under Wine with its dialog phases: every check
# passes, each dialog phase wrote its line (a build that lost them fails here), and the probes
# pictured the dialogs they closed (copied to the artefacts).
# Usage: reconnect_dialog_selftest.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1
. "$ROOT/tests/selftest_script.sh" reconnect-dialogs

report="$work/reconnect.txt"
start=$(date +%s)
"$ROOT/tools/wine-run.sh" "$program" --room-reconnect-selftest "$(winpath "$report")"
check "the self-test exits 0" test $? -eq 0
grep '^FAIL' "$report" 2>/dev/null
check "the self-test ends within a minute" test $(( $(date +%s) - start )) -lt 60
check "no check failed" grep -q '^SUMMARY passed=[1-9][0-9]* failed=0$' "$report"
while IFS= read -r caption; do
  check "line: $caption" grep -qxF "PASS $caption" "$report"
done <<'CAPTIONS'
Arabic reconnect caption has room for its full text
Native ban dialog stays open while the room composer receives keyboard input
Native profile title fits in Arabic after the window is narrowed
Private rejection opens a real popup with the Arabic text
Rejected private message never adds a yellow chat notice
Report composer validates the same five-character minimum for Arabic and English text
Report buttons use black text and cancellation sends no description or image
Explicit moderation ends the session without automatic login
Structured authentication and ban rejections remain terminal
A new room session keeps a private-only mute visible with 43 minutes left on the original deadline
An explicitly indefinite stop is restored alongside a timed stop
Lifting one stop leaves the remaining countdown authoritative over event history
An empty current snapshot clears the stop despite an older moderation event
CAPTIONS
check "moderation ends two sessions and two rejections are final" \
  test "$(grep -c -e '^PASS Explicit moderation' -e '^PASS Structured authentication' "$report")" -eq 4
for suffix in reconnecting-ar ban-ar profile-title-ar private-rejected report; do
  check "the $suffix picture" is_png "$report.$suffix.png"
done
if [ -n "${IVRA_ARTIFACT_DIR:-}" ]; then
  mkdir -p "$IVRA_ARTIFACT_DIR"
  for f in "$report".*.png; do cp "$f" "$IVRA_ARTIFACT_DIR/reconnect-dialogs-${f##*.txt.}" 2>/dev/null; done
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
