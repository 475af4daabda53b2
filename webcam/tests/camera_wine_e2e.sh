#!/usr/bin/env bash
# Cameras end to end under Wine against the stand-in with its media server (run inside
# devserver/tools/with-devserver.sh --wine --media): alice opens her own camera on the synthetic
# camera and publishes it on a publish-only connection; bob opens alice's viewer, alice's window
# answers his request (IVRA_CAM_ACCEPT_ALL), and the stand-in lists bob as her watcher; carol, who
# asked nobody, is granted nothing and may not subscribe. Alice's own camera window is pictured
# (mycam_live_en.png).
# Usage: camera_wine_e2e.sh PROGRAM ARTIFACT_DIR
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
program=$1
artifacts=${2:-${IVRA_ARTIFACT_DIR:-/tmp}}
: "${IVRA_DEVSERVER_HTTP:?run inside with-devserver.sh}"
server="http://127.0.0.1:$IVRA_DEVSERVER_HTTP"
work=$(mktemp -d /tmp/ivra-cam-e2e.XXXXXX)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
mkdir -p "$artifacts"
passed=0 failed=0
check() { # name command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "PASS $name"; passed=$((passed + 1)); else echo "FAIL $name"; failed=$((failed + 1)); fi
}
wait_for() { # FILE REGEX SECONDS
  local deadline=$((SECONDS + $3))
  while [ $SECONDS -lt $deadline ]; do
    grep -Eq "$2" "$1" 2>/dev/null && return 0
    sleep 0.3
  done
  return 1
}
# cameras_match JS-EXPRESSION SECONDS: the stand-in's camera list (c) satisfies the expression
cameras_match() {
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    node -e 'fetch(process.argv[1]).then((r) => r.json()).then((j) => {
        const c = j.cameras; process.exit(eval(process.argv[2]) ? 0 : 1); }).catch(() => process.exit(1))' \
      "$server/__control/cameras" "$1" && return 0
    sleep 0.5
  done
  return 1
}
client() { # NAME LOG [env...] -- args
  local name=$1 log=$2; shift 2
  mkdir -p "$work/data-$name"
  env IVRA_DATA_DIR="$(winpath "$work/data-$name")" IVRA_ROOM_LOG="$(winpath "$log")" \
    IVRA_CAM_LOG="$(winpath "$work/$name.cam.log")" IVRA_CAM_TEST=1 "$@" \
    "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user "$name" \
    --room-snapshot "$(winpath "$work/$name.png")" --snap-delay 45000 &
  pids+=($!)
}

client alice "$work/alice.log" IVRA_CAM_AUTO_OPEN=1 IVRA_CAM_ACCEPT_ALL=1 \
  IVRA_CAM_SNAPSHOT="$(winpath "$artifacts/mycam_live_en.png")"
check "alice's room is painted" wait_for "$work/alice.log" ' painted [0-9]+' 60
check "alice's own camera window opens" wait_for "$work/alice.cam.log" 'test: own camera opened' 20
check "alice's camera connects to the media server" wait_for "$work/alice.cam.log" 'camera: connecting to ws://127.0.0.1' 20
check "alice's video track is published" wait_for "$work/alice.cam.log" 'camera: publish ready' 30
check "alice sends VP8 frames" wait_for "$work/alice.cam.log" 'sent video frame #1 \([0-9]+ bytes, key\)' 20
check "the stand-in has alice's camera live" cameras_match 'c.some((x) => x.publishing)' 10

client bob "$work/bob.log" IVRA_CAM_AUTO_VIEW=alice
check "bob's room is painted" wait_for "$work/bob.log" ' painted [0-9]+' 60
check "bob opens alice's viewer" wait_for "$work/bob.cam.log" 'test: viewer opened for alice' 30
check "alice's window answers bob's request" wait_for "$work/alice.cam.log" 'event cameraRequest requested' 20
check "bob's viewer is accepted" wait_for "$work/bob.cam.log" 'viewer result accepted' 20
check "the stand-in lists bob as alice's watcher" cameras_match 'c.some((x) => x.publishing && x.watchers.length === 1)' 15

# carol asks nobody: no grant, no approval, and the media server would not let her subscribe.
carol=$(node -e 'fetch(process.argv[1] + "/api/v1/room/login", { method: "POST", headers: { "content-type": "application/json" },
  body: JSON.stringify({ username: "carol", roomKey: "lobby-cafe", clientId: "c3", mode: 0 }) })
  .then((r) => r.json()).then((j) => console.log(j.sessionId))' "$server")
check "carol, not granted, gets no approval and no grant" node -e 'fetch(process.argv[1] + "/api/v1/room/video/state?sessionId=" + process.argv[2])
  .then((r) => r.json()).then((j) => process.exit(j.ok && j.approvedCameraUserIds.length === 0 && j.encryptedCameraGrants.length === 0 ? 0 : 1))
  .catch(() => process.exit(1))' "$server" "$carol"

check "alice's live camera window is pictured" wait_for "$work/alice.cam.log" 'test: own camera snapshot saved' 30
wait "${pids[1]}"
check "bob's program ends normally" test $? -eq 0
wait "${pids[0]}"
check "alice's program ends normally" test $? -eq 0
check "alice's camera ends with her room" cameras_match '!c.some((x) => x.publishing)' 10

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
