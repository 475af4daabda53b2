#!/usr/bin/env bash
# Several Ivra.exe under Wine in one room of the stand-in (run inside devserver/tools/with-devserver.sh
# --wine), each with its room test log: alice and bob see each other join (row and sound), see each
# other's status and avatar changes, and alice sees bob leave; carol is kicked by a moderator, sees
# the kick text and is back in her lobby, while alice keeps running. The room, with a dozen simulated
# members, is pictured in English (alice's last look) and in Arabic: room_en.png and room_ar.png.
# Usage: room_two_clients.sh PROGRAM ARTIFACT_DIR
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" room-two
program=$1
artifacts=${2:-${IVRA_ARTIFACT_DIR:-/tmp}}
mkdir -p "$artifacts"
# last_users FILE: the last user list the window showed
last_users() { grep ' users ' "$1" | tail -1; }
users_has() { last_users "$1" | grep -Eq " $2(:| |$)"; }
users_lacks() { ! users_has "$@"; }
# client NAME LOG [args...]: starts Ivra.exe logged in to lobby-cafe as NAME in the background
client() {
  local name=$1 log=$2; shift 2
  mkdir -p "$work/data-$name"
  IVRA_DATA_DIR=$(winpath "$work/data-$name") IVRA_ROOM_LOG=$(winpath "$log") \
    "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user "$name" "$@" &
  pids+=($!)
  last_pid=$!
}

control /__control/room/populate '{"roomKey":"lobby-cafe","count":12}' >/dev/null
control /__control/room/settings '{"roomKey":"lobby-cafe","title":"Cafe - good company and good talk"}' >/dev/null

client alice "$work/alice.log" --room-snapshot "$(winpath "$artifacts/room_en.png")" --snap-delay 40000
alice=$last_pid
check "alice's room is painted with its user list" wait_for "$work/alice.log" ' painted [0-9]+' 60
client bob "$work/bob.log" --room-snapshot "$(winpath "$work/bob.png")" --snap-delay 12000
bob=$last_pid
check "bob's room is painted" wait_for "$work/bob.log" ' painted [0-9]+' 60
check "alice sees bob join" wait_for "$work/alice.log" ' users .* bob:' 10
check "alice hears bob join" wait_for "$work/alice.log" ' sound ADD' 10
check "bob sees alice" users_has "$work/bob.log" alice

control /__control/room/member '{"roomKey":"lobby-cafe","user":"bob","status":2,"avatar":7}' >/dev/null
check "alice sees bob's new status and avatar" wait_for "$work/alice.log" ' users .* bob:2:7' 10
control /__control/room/member '{"roomKey":"lobby-cafe","user":"alice","status":5,"avatar":21}' >/dev/null
check "bob sees alice's new status and avatar" wait_for "$work/bob.log" ' users .* alice:5:21' 10

# bob's snapshot timer closes his room: he leaves, alice sees it.
wait "$bob"
check "bob's program ends normally after leaving" test $? -eq 0
check "bob's room closed" grep -q ' closed' "$work/bob.log"
check "alice hears bob leave" wait_for "$work/alice.log" ' sound LEAVE' 10
check "alice no longer lists bob" users_lacks "$work/alice.log" bob

# carol comes from the lobby: it opens the room through its login dialog, and once she is kicked
# the lobby must be back with its list loaded again (the stand-in sees a new GET of the rooms, the
# lobby writes its reloaded list to her log and then closes itself).
mkdir -p "$work/data-carol"
IVRA_DATA_DIR=$(winpath "$work/data-carol") IVRA_ROOM_LOG=$(winpath "$work/carol.log") \
  IVRA_TEST_LOBBY_ROOM=lobby-cafe IVRA_TEST_LOBBY_USER=carol \
  "$ROOT/tools/wine-run.sh" "$program" --server "$server" --lang en &
carol=$!
pids+=($carol)
check "carol's room, opened from the lobby, is painted" wait_for "$work/carol.log" ' painted [0-9]+' 90
check "alice sees carol join" wait_for "$work/alice.log" ' users .* carol:' 10
# requests_since SEQ: the room-list GETs the stand-in answered after request SEQ
last_seq() { node -e 'fetch(process.argv[1]).then((r) => r.json()).then((j) =>
  console.log(j.requests.reduce((m, r) => Math.max(m, r.seq), 0))).catch(() => console.log(0))' "$server/__control/requests"; }
rooms_gets_after() { node -e 'fetch(process.argv[1]).then((r) => r.json()).then((j) =>
  process.exit(j.requests.some((r) => r.method === "GET" && r.seq > Number(process.argv[2])) ? 0 : 1))
  .catch(() => process.exit(1))' "$server/__control/requests?path=/api/v1/rooms" "$1"; }
kick_seq=$(last_seq)
control /__control/room/kick '{"roomKey":"lobby-cafe","user":"carol","by":"rami","origin":"server","action":"kick"}' >/dev/null
check "carol is told who kicked her" wait_for "$work/carol.log" ' message You were kicked from the room by rami' 15
check "carol's room closed" wait_for "$work/carol.log" ' closed' 15
check "carol's lobby is back with its list loaded again" wait_for "$work/carol.log" ' lobby rooms [1-9][0-9]*' 30
check "the stand-in got the lobby's room list after the kick" rooms_gets_after "$kick_seq"
check "the lobby came back after the room closed" bash -c "grep -n ' closed\| lobby rooms' '$work/carol.log' | tail -1 | grep -q 'lobby rooms'"
wait "$carol"
check "carol's program ends normally when her lobby closes" test $? -eq 0
check "alice no longer lists carol" wait_for "$work/alice.log" ' users [0-9]+( [^ ]+)*$' 1
check "alice keeps running after the kick" kill -0 "$alice"
sleep 1
users_lacks "$work/alice.log" carol
check "alice's list drops carol" test $? -eq 0

wait "$alice"
check "alice's program ends normally after her snapshot" test $? -eq 0
check "room_en.png was written" test -s "$artifacts/room_en.png"

mkdir -p "$work/data-arabic"
IVRA_DATA_DIR=$(winpath "$work/data-arabic") "$ROOT/tools/wine-run.sh" "$program" --server "$server" --lang ar \
  --room lobby-cafe --user "ضيف" --room-snapshot "$(winpath "$artifacts/room_ar.png")" --snap-delay 4000
check "the Arabic room run ends normally" test $? -eq 0
check "room_ar.png was written" test -s "$artifacts/room_ar.png"

# Login accepted -> room painted with its users, from the logs' ticks.
for who in alice bob carol; do
  node -e 'const fs = require("fs"); const lines = fs.readFileSync(process.argv[1], "utf8").split("\n");
    const t = (w) => { const l = lines.find((x) => x.split(" ")[1] === w); return l ? Number(l.split(" ")[0]) : NaN; };
    console.log(`BENCH ${process.argv[2]}: login accepted -> room painted with its user list ${t("painted") - t("entered")} ms (target 400)`);' \
    "$work/$who.log" "$who"
done

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
