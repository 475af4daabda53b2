#!/usr/bin/env bash
# The dialog previews of the built program (run inside devserver/tools/with-devserver.sh --wine):
# Ivra.exe logs in directly, opens each room dialog through --auto-dlg, pictures it and ends; the
# pictures dialog_preview_<page>_<lang>.png land in the artefact directory (the pages of the other
# subsystems' dialogs in English only). A leave asked for by the test timer while a dialog is open
# closes it and waits for it to return, the room staying usable under it (the leave log); the
# direct login's camera and audio timers open their windows. Usage:
# room_dialog_previews.sh PROGRAM ARTIFACT_DIR
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
program=$1
artifacts=${2:-${IVRA_ARTIFACT_DIR:-/tmp}}
: "${IVRA_DEVSERVER_HTTP:?run inside with-devserver.sh}"
server="http://127.0.0.1:$IVRA_DEVSERVER_HTTP"
work=$(mktemp -d /tmp/ivra-dlg-previews.XXXXXX)
trap 'rm -rf "$work"' EXIT
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
mkdir -p "$artifacts"
passed=0 failed=0
for lang in en ar; do
  pages="settings pw about saved fav emo"
  [ "$lang" = en ] && pages="$pages account accedit upload photos userprofile photo gotvote voteresult namebg"
  for page in $pages; do
    out="$artifacts/dialog_preview_${page}_${lang}.png"
    rm -f "$out"
    mkdir -p "$work/data-$lang"
    # A run that ends well without its picture (the dialog came after the picture's time on a
    # loaded machine) is tried once more.
    for attempt in 1 2; do
      IVRA_DATA_DIR=$(winpath "$work/data-$lang") timeout 60 "$ROOT/tools/wine-run.sh" "$program" --server "$server" \
        --lang "$lang" --room members-club --user rami --mode 2 --pass club-pass --name-pass rami-pass \
        --auto-dlg 1500 "$page" "$(winpath "$out")" >/dev/null 2>&1
      code=$?
      [ "$code" -ne 0 ] || [ -s "$out" ] && break
    done
    if [ "$code" -eq 0 ] && [ -s "$out" ]; then
      echo "PASS $page $lang"; passed=$((passed + 1))
    else
      echo "FAIL $page $lang (exit $code)"; failed=$((failed + 1))
    fi
  done
done
# The test leave timer fires while a dialog without a picture to take is open: it records that the
# room stays usable under it, and the leave it asks for closes the dialog and goes once the dialog
# has returned (the program ends well in time).
leavelog="$work/leave.log"
IVRA_TEST_LEAVE_MS=200 IVRA_TEST_LEAVE_LOG=$(winpath "$leavelog") IVRA_DATA_DIR=$(winpath "$work/data-en") IVRA_TEST_TIMEOUT=60 \
  "$ROOT/tools/wine-run.sh" "$program" --server "$server" --lang en --room members-club --user rami \
  --mode 2 --pass club-pass --name-pass rami-pass --auto-dlg 1500 about "" >/dev/null 2>&1
code=$?
if [ "$code" -eq 0 ] && tr -d '\r' <"$leavelog" 2>/dev/null | grep -qx 'room-enabled-while-dialog=1'; then
  echo "PASS the leave timer under a dialog"; passed=$((passed + 1))
else
  echo "FAIL the leave timer under a dialog (exit $code, log: $(cat "$leavelog" 2>/dev/null))"; failed=$((failed + 1))
fi
# The direct login's automation: the own camera (the synthetic one) and the audio panel open by
# their timers, and the camera window is pictured with the room (auto_room.png, auto_cam.my.png).
rm -f "$artifacts/auto_room.png" "$artifacts/auto_cam.my.png"
IVRA_CAM_TEST=1 IVRA_DATA_DIR=$(winpath "$work/data-en") IVRA_TEST_TIMEOUT=60 \
  "$ROOT/tools/wine-run.sh" "$program" --server "$server" --lang en --room lobby-cafe --user autocam \
  --auto-cam 1000 --auto-audio 1500 --cam-snap "$(winpath "$artifacts/auto_cam")" \
  --room-snapshot "$(winpath "$artifacts/auto_room.png")" --snap-delay 7000 >/dev/null 2>&1
code=$?
if [ "$code" -eq 0 ] && [ -s "$artifacts/auto_room.png" ] && [ -s "$artifacts/auto_cam.my.png" ]; then
  echo "PASS the camera and audio timers of the direct login"; passed=$((passed + 1))
else
  echo "FAIL the camera and audio timers of the direct login (exit $code)"; failed=$((failed + 1))
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
