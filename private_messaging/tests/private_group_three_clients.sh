#!/usr/bin/env bash
# Three Ivra.exe build a private group through their own windows (run inside
# devserver/tools/with-devserver.sh --wine): ana opens a private tab to ben and adds cem with the
# private bar's add-person dialog (the group is made with ben, cem is invited), cem accepts with
# the invitation notice's button, all three show the group tab; a simulated member's voice note
# and group text reach all three; on a text cem leaves with the bar's "Leave group" button and
# the others see the leave notice.
# Usage: private_group_three_clients.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" group-three
program=$1
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; [ -n "${IVRA_ARTIFACT_DIR:-}" ] && mkdir -p "$IVRA_ARTIFACT_DIR/private_group_three" && cp "$work"/*.log "$IVRA_ARTIFACT_DIR/private_group_three/" 2>/dev/null; rm -rf "$work"' EXIT
store() { call GET /__control/private-media; }
ims() { grep -c ' sound IM$' "$1" 2>/dev/null || echo 0; }

node -e 'const fs = require("fs"); const w = process.argv[1];
  fs.writeFileSync(w + "/ana.json", JSON.stringify({ openTo: "ben", groupWith: "cem" }));
  fs.writeFileSync(w + "/cem.json", JSON.stringify({ acceptInvitations: true, leaveGroupOn: "bye cem" }));' "$work"
start=$SECONDS
for n in ana ben cem; do
  mkdir -p "$work/data-$n"
  script=""
  [ -f "$work/$n.json" ] && script=$(winpath "$work/$n.json")
  IVRA_PM_TEST=$script IVRA_DATA_DIR=$(winpath "$work/data-$n") IVRA_ROOM_LOG=$(winpath "$work/$n.log") \
    "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user "$n" &
  pids+=($!)
done
for n in ana ben cem; do check "$n's room is painted" wait_for "$work/$n.log" ' painted [0-9]+' 60; done
sid() { call GET '/__control/room?roomKey=lobby-cafe' | json "sessions.find((s)=>s.username===\"$1\"&&!s.ended).sessionId"; }
ana=$(sid ana) ben=$(sid ben) cem=$(sid cem)

check "ana's bar offers to add a person" wait_for "$work/ana.log" ' private bar [^ ]+ add$' 30
check "ana chose cem in the add-person dialog" wait_for "$work/ana.log" " add person $cem to $ben\$" 30
check "cem accepted the invitation with its notice" wait_for "$work/cem.log" ' group invitation accepted$' 20
members() { store | json "groups.filter((g)=>g.members.some((m)=>m.id===\"$ana\")).map((g)=>g.members.map((m)=>m.id).join(\",\")).join(\";\")"; }
deadline=$((SECONDS + 15))
while [ $SECONDS -lt $deadline ] && [ "$(members)" != "$ana,$ben,$cem" ]; do sleep 0.3; done
check "the group holds ana, ben and cem" test "$(members)" = "$ana,$ben,$cem"
group=$(store | json "groups.find((g)=>g.members.some((m)=>m.id===\"$ana\")).id")
for n in ana ben cem; do check "$n shows the group tab" wait_for "$work/$n.log" " tab open group:$group\$" 20; done
check "ana's bar shows the leave control" wait_for "$work/ana.log" " private bar group:$group leave add\$" 20

# A simulated member's note and text reach all three.
sim=$(call POST /__control/room/join '{"roomKey":"lobby-cafe","username":"Sami"}' | json id)
call POST /__control/private-media/group-join "{\"groupId\":\"$group\",\"user\":\"$sim\"}" >/dev/null
before_ana=$(ims "$work/ana.log") before_ben=$(ims "$work/ben.log") before_cem=$(ims "$work/cem.log")
made=$(call POST /__control/private-media/group-notes "{\"groupId\":\"$group\"}" | json made)
check "the member sealed three notes" test "$made" = 3
call POST /__control/private-media/group-say "{\"groupId\":\"$group\",\"from\":\"$sim\",\"text\":\"hello group\"}" >/dev/null
for n in ana ben cem; do
  check "$n shows the group text" wait_for "$work/$n.log" " pm row group:$group peer text hello group\$" 20
  b=before_$n
  check "$n was told of the note and the text" bash -c "for i in \$(seq 100); do [ \$(grep -c ' sound IM\$' '$work/$n.log') -ge $(( ${!b} + 2 )) ] && exit 0; sleep 0.2; done; exit 1"
done
fetched=$(call GET '/__control/requests?path=/api/v1/room/private-media/group/note/fetch')
for n in ana ben cem; do v=${!n}; check "$n fetched its note" grep -q "$v" <<<"$fetched"; done

# cem leaves with the bar's button; the others see it.
call POST /__control/private-media/group-say "{\"groupId\":\"$group\",\"from\":\"$sim\",\"text\":\"bye cem\"}" >/dev/null
check "cem left with the Leave group button" wait_for "$work/cem.log" " group left group:$group\$" 20
check "cem's group tab closed" wait_for "$work/cem.log" " tab close group:$group\$" 10
leaves=$(call GET '/__control/requests?path=/api/v1/room/private-media/group/leave')
check "cem's program posted the leave" grep -q "$cem" <<<"$leaves"
for n in ana ben; do check "$n sees cem leave" wait_for "$work/$n.log" " pm row group:$group peer text Left private chat: cem\$" 20; done
echo "BENCH three programs: group made, used and left in $((SECONDS - start)) s"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
