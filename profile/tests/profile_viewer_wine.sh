#!/usr/bin/env bash
# The profile viewer of the built program under Wine against the stand-in (run inside
# devserver/tools/with-devserver.sh --wine): root logs in to members-club, where the simulated
# Layla has a card and three photos; the viewer opens Layla's profile on its page and pictures it
# (profile_viewer_wine_en.png and, with --lang ar, profile_viewer_wine_ar.png in the artefacts); the
# Arabic run is in a desktop theme of the room, whose accent the page takes.
# Usage: profile_viewer_wine.sh PROGRAM ARTIFACT_DIR
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
program=$1
artifacts=${2:-${IVRA_ARTIFACT_DIR:-/tmp}}
: "${IVRA_DEVSERVER_HTTP:?run inside with-devserver.sh}"
server="http://127.0.0.1:$IVRA_DEVSERVER_HTTP"
work=$(mktemp -d /tmp/ivra-profile-view.XXXXXX)
trap 'rm -rf "$work"' EXIT
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
mkdir -p "$artifacts"
node -e 'fetch(process.argv[1], { method: "POST", headers: { "content-type": "application/json" },
  body: JSON.stringify({ roomKey: "members-club", count: 12 }) }).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1));' \
  "$server/__control/room/populate" || { echo "FAIL populate"; exit 1; }
failed=0
theme() {
  node -e 'fetch(process.argv[1], { method: "POST", headers: { "content-type": "application/json" },
    body: JSON.stringify({ roomKey: "members-club", desktopTheme: ["#F0F0F0", "#1E64C8", "#C8D2DC", "#101010", "#0A3278"] }) })
    .then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1));' "$server/__control/room/settings"
}
for lang in en ar; do
  [ "$lang" = ar ] && { theme || { echo "FAIL theme"; exit 1; }; }
  shot="$artifacts/profile_viewer_wine_$lang.png"
  rm -f "$shot"
  mkdir -p "$work/data-$lang"
  IVRA_DATA_DIR=$(winpath "$work/data-$lang") IVRA_ROOM_LOG=$(winpath "$work/room-$lang.log") IVRA_PROFILE_VIEW=Layla IVRA_PROFILE_VIEW_SNAP=$(winpath "$shot") \
    timeout 120 "$ROOT/tools/wine-run.sh" "$program" --server "$server" --lang "$lang" --room members-club --user root \
      --mode 2 --pass club-pass --name-pass root-pass --room-snapshot "$(winpath "$work/room.png")" --snap-delay 40000 &
  pid=$!
  for _ in $(seq 1 300); do [ -s "$shot" ] && break; sleep 0.2; done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  if [ -s "$shot" ]; then echo "PASS viewer page pictured ($lang)"; else echo "FAIL viewer page pictured ($lang)"; failed=1; fi
  if [ "$lang" = ar ]; then
    if grep -q ' profile-viewer accent #1E64C8$' "$work/room-$lang.log"; then echo "PASS the viewer takes the theme's accent"
    else echo "FAIL the viewer takes the theme's accent: $(grep -o 'profile-viewer accent .*' "$work/room-$lang.log")"; failed=1; fi
  fi
done
exit $failed
