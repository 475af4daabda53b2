#!/usr/bin/env bash
# The picture self-test of the built program under Wine: with a 1672 x 941 PNG fixture every one
# of the ten checks passes; a fixture over 4 MiB is not read, so exactly the two large-export
# checks fail (exit 1); a report that cannot be created gives exit code 2.
# Usage: image_editor_selftest.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
program=$1
. "$ROOT/tools/desktop-slot.sh" "$@"
. "$ROOT/tests/selftest_script.sh" image-editor-selftest

python3 "$ROOT/room_window/tests/make_noise_png.py" "$work/large.png" 1672 941
report="$work/editor.txt"
IVRA_IMAGE_EDITOR_FIXTURE=$(winpath "$work/large.png") \
  "$ROOT/tools/wine-run.sh" "$program" --image-editor-selftest "$(winpath "$report")"
code=$?
cat "$report" 2>/dev/null
check "--image-editor-selftest exits 0" test $code -eq 0
check "--image-editor-selftest reports every check passed" all_passed "$report"
check "--image-editor-selftest with a fixture reports 10 checks" \
  test "$(grep -c '^PASS \|^FAIL ' "$report" 2>/dev/null)" -eq 10

head -c 4194305 /dev/zero >"$work/oversize.png"
over="$work/over.txt"
IVRA_IMAGE_EDITOR_FIXTURE=$(winpath "$work/oversize.png") \
  "$ROOT/tools/wine-run.sh" "$program" --image-editor-selftest "$(winpath "$over")"
code=$?
check "a fixture over 4 MiB fails the run" test $code -eq 1
check "a fixture over 4 MiB fails only the two large-export checks" \
  test "$(grep -c '^FAIL ' "$over" 2>/dev/null)" -eq 2 -a "$(grep -c '^PASS ' "$over" 2>/dev/null)" -eq 8
check "the large-export checks are the failed ones" grep -q '^FAIL Large PNG exports' "$over"

"$ROOT/tools/wine-run.sh" "$program" --image-editor-selftest "$(winpath "$work/absent/report.txt")"
check "--image-editor-selftest with an unwritable report exits 2" test $? -eq 2

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
