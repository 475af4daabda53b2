#!/usr/bin/env bash
# The room self-tests of the built program under Wine: each passes every check (the row test also
# leaves its picture of three rows, the reconnect test its picture of the reconnect strip), and a
# report that cannot be created gives exit code 2.
# Usage: room_selftests.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1
. "$ROOT/tests/selftest_script.sh" room-selftest

for t in mobile-row-decoration-selftest room-presentation-test room-reconnect-selftest font-tools-selftest; do
  report="$work/$t.txt"
  "$ROOT/tools/wine-run.sh" "$program" "--$t" "$(winpath "$report")"
  check "--$t exits 0" test $? -eq 0
  grep '^FAIL' "$report" 2>/dev/null
  check "--$t reports every check passed" all_passed "$report"
  "$ROOT/tools/wine-run.sh" "$program" "--$t" "$(winpath "$work/absent/report.txt")"
  check "--$t with an unwritable report exits 2" test $? -eq 2
done
# The owner-drawn menu test writes its one line: PASS and the measured row, separator and colour.
"$ROOT/tools/wine-run.sh" "$program" --menu-selftest "$(winpath "$work/menu.txt")"
check "--menu-selftest exits 0" test $? -eq 0
cat "$work/menu.txt" 2>/dev/null
check "--menu-selftest reports a 28-pixel room row and a 3-pixel separator" \
  grep -q '^PASS native-system-item=regular room-row=28 separator=3 room-width=[0-9]* font=Tahoma10pt selection=[0-9]' "$work/menu.txt"
# The font tools test needs its own data directory.
env -u IVRA_DATA_DIR "$ROOT/tools/wine-run.sh" "$program" --font-tools-selftest "$(winpath "$work/font-nodata.txt")"
check "--font-tools-selftest without a data directory exits 2" test $? -eq 2
check "the row test pictures three rows" is_png "$work/mobile-row-decoration-selftest.txt.rows.png"
check "the reconnect test pictures the reconnect strip" is_png "$work/room-reconnect-selftest.txt.reconnecting.png"
if [ -n "${IVRA_ARTIFACT_DIR:-}" ]; then
  mkdir -p "$IVRA_ARTIFACT_DIR"
  cp "$work"/*.png "$IVRA_ARTIFACT_DIR/" 2>/dev/null
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
