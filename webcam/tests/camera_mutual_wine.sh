#!/usr/bin/env bash
# Encrypted cameras without a private tab, under Wine against the stand-in with its media server
# (run inside devserver/tools/with-devserver.sh --wine --media). The room has private media; its
# first private-media answers come late, so both cameras open before the programs know it. ana and
# ben open their cameras and watch each other's: the encrypted conversation each pair needs comes
# from the cameras alone (no tab opens), both confirm its code, and each sees the other's picture,
# decrypted. ben closes his viewer and opens it again: the picture comes back. cem watches ana too;
# ana kicks ben, a granted watcher: his view ends and cem is granted the new revision's key and
# keeps seeing ana. Janus forwards every camera's video to a tap: no frame it relays is plain VP8.
# Usage: camera_mutual_wine.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" cam-mutual
program=$1
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null;
  [ -n "${IVRA_ARTIFACT_DIR:-}" ] && mkdir -p "$IVRA_ARTIFACT_DIR/camera_mutual" && cp "$work"/*.log "$work"/tap.json "$IVRA_ARTIFACT_DIR/camera_mutual/" 2>/dev/null
  rm -rf "$work"' EXIT
client() { # NAME [VAR=value...]
  local name=$1; shift
  mkdir -p "$work/data-$name"
  env IVRA_DATA_DIR="$(winpath "$work/data-$name")" IVRA_ROOM_LOG="$(winpath "$work/$name.log")" \
    IVRA_CAM_LOG="$(winpath "$work/$name.cam.log")" IVRA_CAM_TEST=1 IVRA_PM_TEST="$(winpath "$work/confirm.json")" "$@" \
    "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user "$name" &
  pids+=($!)
}
sid() { call GET '/__control/room?roomKey=lobby-cafe' | json "sessions.find((s)=>s.username===\"$1\"&&!s.ended).sessionId"; }
count() { grep -Ec "$2" "$1" 2>/dev/null || true; }
# more FILE REGEX THAN SECONDS: the file gets more lines matching than THAN.
more() {
  local deadline=$((SECONDS + $4))
  while [ $SECONDS -lt $deadline ]; do [ "$(count "$1" "$2")" -gt "$3" ] && return 0; sleep 0.3; done
  return 1
}

# What the media server relays: every camera's video, from its first publication on.
node "$ROOT/webcam/tests/vp8_tap.mjs" "$work/tap.port" "$work/tap.json" &
pids+=($!)
for i in $(seq 50); do [ -s "$work/tap.port" ] && break; sleep 0.1; done
control /__control/rtc/tap "{\"suffix\":\":camera\",\"port\":$(cat "$work/tap.port")}" >/dev/null
control /__control/private-media/capabilities '{"encryptedTextTransport":true}' >/dev/null
# The first private-media answers come 8 s late: the cameras open (2 s after the room) before the
# programs know the room has private media.
control /__control/faults '{"path":"/api/v1/room/private-media/state","method":"POST","delayMs":8000,"times":2}' >/dev/null
echo '{"confirmCodes":true}' >"$work/confirm.json"

client ana IVRA_CAM_AUTO_OPEN=1 IVRA_CAM_ACCEPT_ALL=1 IVRA_CAM_AUTO_VIEW=ben IVRA_CAM_AUTO_KICK=ben \
  IVRA_CAM_AUTO_KICK_FILE="$(winpath "$work/kick")"
client ben IVRA_CAM_AUTO_OPEN=1 IVRA_CAM_ACCEPT_ALL=1 IVRA_CAM_AUTO_VIEW=ana IVRA_CAM_VIEW_REOPEN=1
check "ana's room is painted" wait_for "$work/ana.log" ' painted [0-9]+' 90
check "ben's room is painted" wait_for "$work/ben.log" ' painted [0-9]+' 90
check "ana's own camera opens before the room's private media is known" wait_for "$work/ana.cam.log" 'test: own camera opened' 20
ana=$(sid ana) ben=$(sid ben)
check "ana publishes, encrypted" wait_for "$work/ana.cam.log" 'camera: publish ready' 60
check "ben publishes, encrypted" wait_for "$work/ben.cam.log" 'camera: publish ready' 60
check "the stand-in has both cameras encrypted" node -e '
  fetch(process.argv[1]).then((r) => r.json()).then((j) => {
    const c = j.cameras.filter((x) => x.publishing);
    process.exit(c.length === 2 && c.every((x) => x.encrypted) ? 0 : 1); }).catch(() => process.exit(1))' "$server/__control/cameras"
check "ana's conversation with ben is established" wait_for "$work/ana.log" " pm established $ben " 90
check "ben's conversation with ana is established" wait_for "$work/ben.log" " pm established $ana " 90
check "both confirm the code" bash -c "grep -q ' pm confirmed $ben\$' '$work/ana.log' && grep -q ' pm confirmed $ana\$' '$work/ben.log'"
code_a=$(sed -n "s/.* pm established $ben \\([0-9A-F ]*[0-9A-F]\\) [a-z]*$/\\1/p" "$work/ana.log" | tail -1)
code_b=$(sed -n "s/.* pm established $ana \\([0-9A-F ]*[0-9A-F]\\) [a-z]*$/\\1/p" "$work/ben.log" | tail -1)
check "both show the same security code" test -n "$code_a" -a "$code_a" = "$code_b"
check "ana grants ben her camera key" wait_for "$work/ana.cam.log" "grant camera key to $ben revision [0-9]+" 60
check "ben grants ana his camera key" wait_for "$work/ben.cam.log" "grant camera key to $ana revision [0-9]+" 60
check "ana sees ben's picture, decrypted" wait_for "$work/ana.cam.log" 'viewer picture #1 320x240 sum=[0-9]+ encrypted' 60
check "ben sees ana's picture, decrypted" wait_for "$work/ben.cam.log" 'viewer picture #1 320x240 sum=[0-9]+ encrypted' 60
check "no private tab was opened" bash -c "! grep -q ' tab open ' '$work/ana.log' '$work/ben.log'"

# ben closes his viewer and opens it again on the same stream and revision.
check "ben closes his viewer" wait_for "$work/ben.cam.log" "test: viewer closed for $ana" 30
check "ben opens it again" wait_for "$work/ben.cam.log" "test: viewer reopened for $ana" 15
check "the reopened viewer shows ana's picture again" more "$work/ben.cam.log" 'viewer picture #1 320x240 sum=[0-9]+ encrypted' 1 60
check "ana granted the reopened viewer the key again" more "$work/ana.cam.log" "grant camera key to $ben revision" 1 30

# cem watches ana as well; then ana kicks ben, a granted watcher.
client cem IVRA_CAM_AUTO_VIEW=ana
check "cem's room is painted" wait_for "$work/cem.log" ' painted [0-9]+' 90
cem=$(sid cem)
check "ana grants cem her camera key" wait_for "$work/ana.cam.log" "grant camera key to $cem revision [0-9]+" 90
check "cem sees ana's picture, decrypted" wait_for "$work/cem.cam.log" 'viewer picture #1 320x240 sum=[0-9]+ encrypted' 60
first_rev=$(sed -n "s/.*grant camera key to $cem revision \\([0-9]*\\).*/\\1/p" "$work/ana.cam.log" | head -1)
seen=$(count "$work/cem.cam.log" 'viewer picture #')
touch "$work/kick"
check "ana kicks ben" wait_for "$work/ana.cam.log" 'test: kicking ben' 20
check "ben's view ends" wait_for "$work/ben.cam.log" 'viewer ended: ' 20
check "cem is granted the new revision's key" bash -c "
  for i in \$(seq 1 100); do
    sed -n 's/.*grant camera key to $cem revision \\([0-9]*\\).*/\\1/p' '$work/ana.cam.log' |
      awk -v r='$first_rev' '\$1 > r { found = 1 } END { exit !found }' && exit 0; sleep 0.3
  done; exit 1"
check "cem keeps seeing ana under the new key" more "$work/cem.cam.log" 'viewer picture #' $((seen + 2)) 60
check "ana still sees ben's camera" more "$work/ana.cam.log" 'viewer picture #' "$(count "$work/ana.cam.log" 'viewer picture #')" 30

# The relay's traffic and stored log go to the artefacts.
call GET /__control/requests | node -e 'let s = ""; process.stdin.on("data", (d) => s += d).on("end", () => {
  const j = JSON.parse(s); const keep = j.requests.filter((r) => r.path.includes("/e2ee/"));
  process.stdout.write(JSON.stringify(keep.map((r) => ({ seq: r.seq, path: r.path, status: r.status,
    session: (r.headers.find((h) => h[0].toLowerCase() === "x-ivra-session-id") || [])[1], body: String(r.body).slice(0, 300) })), null, 1)); })' \
  >"$work/relay-requests.log" 2>/dev/null
call GET /__control/private-relay/log >"$work/relay-store.log" 2>/dev/null

# Everything Janus relayed of the cameras was encrypted.
sleep 2
echo "tap: $(cat "$work/tap.json" 2>/dev/null)"
check "the media server relayed both cameras" node -e 'const t = JSON.parse(require("fs").readFileSync(process.argv[1]));
  process.exit(t.frames >= 100 && Object.keys(t.streams).length >= 2 ? 0 : 1)' "$work/tap.json"
check "no frame the media server relayed was plain VP8" node -e 'const t = JSON.parse(require("fs").readFileSync(process.argv[1]));
  process.exit(t.plain === 0 ? 0 : 1)' "$work/tap.json"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
