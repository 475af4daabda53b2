#!/usr/bin/env bash
# Three Ivra.exe in one room of the stand-in share a private group (run inside
# devserver/tools/with-devserver.sh --wine): the stand-in makes the group of ana with ben and cem
# as if ana had invited them and both accepted; each program opens the group, publishes its group
# key, and decrypts the voice note a simulated member then seals for each of them with the
# stand-in's independent crypto; a plain group text reaches all three; when cem leaves, the
# others stay in the group and cem's program posts no second leave.
# Usage: private_group_wine.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" group-wine
program=$1
ims() { grep -c ' sound IM$' "$1" 2>/dev/null || echo 0; }
wait_ims() { # FILE COUNT SECONDS
  local deadline=$((SECONDS + $3))
  while [ $SECONDS -lt $deadline ]; do [ "$(ims "$1")" -ge "$2" ] && return 0; sleep 0.2; done
  return 1
}
store() { call GET /__control/private-media; }

for n in ana ben cem; do
  mkdir -p "$work/data-$n"
  IVRA_DATA_DIR=$(winpath "$work/data-$n") IVRA_ROOM_LOG=$(winpath "$work/$n.log") \
    "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user "$n" &
  pids+=($!)
done
for n in ana ben cem; do check "$n's room is painted" wait_for "$work/$n.log" ' painted [0-9]+' 90; done
sid() { call GET '/__control/room?roomKey=lobby-cafe' | json "sessions.find((s)=>s.username===\"$1\"&&!s.ended).sessionId"; }
ana=$(sid ana) ben=$(sid ben) cem=$(sid cem)
group=$(call POST /__control/private-media/group-create "{\"owner\":\"$ana\",\"members\":[\"$ben\",\"$cem\"]}" | json groupId)
check "the group of three is made" test -n "$group"

# Every program publishes its group key once the group is listed to it.
keys() { store | json "groups.find((g)=>g.id===\"$group\").keys[\"$1\"]||\"\""; }
deadline=$((SECONDS + 30))
while [ $SECONDS -lt $deadline ]; do
  [ -n "$(keys "$ana")" ] && [ -n "$(keys "$ben")" ] && [ -n "$(keys "$cem")" ] && break
  sleep 0.5
done
for n in ana ben cem; do v=${!n}; check "$n published a group key" test -n "$(keys "$v")"; done

# A simulated member joins and seals a note for each of the three.
sim=$(call POST /__control/room/join '{"roomKey":"lobby-cafe","username":"Sami"}' | json id)
call POST /__control/private-media/group-join "{\"groupId\":\"$group\",\"user\":\"$sim\"}" >/dev/null
made=$(call POST /__control/private-media/group-notes "{\"groupId\":\"$group\"}" | json made)
check "the member sealed three notes" test "$made" = 3
for n in ana ben cem; do check "$n opened the group note" wait_ims "$work/$n.log" 1 30; done
fetched=$(call GET '/__control/requests?path=/api/v1/room/private-media/group/note/fetch')
for n in ana ben cem; do v=${!n}; check "$n fetched its note" grep -q "$v" <<<"$fetched"; done

# A plain group text reaches everybody.
call POST /__control/private-media/group-say "{\"groupId\":\"$group\",\"from\":\"$sim\",\"text\":\"hello group\"}" >/dev/null
for n in ana ben cem; do check "$n got the group text" wait_ims "$work/$n.log" 2 20; done

# cem leaves; the group stays for ana and ben, and cem's program does not leave again.
call POST /__control/private-media/group-leave "{\"groupId\":\"$group\",\"user\":\"$cem\"}" >/dev/null
sleep 4
members=$(store | json "groups.find((g)=>g.id===\"$group\").members.map((m)=>m.id).join(\",\")")
check "ana and ben stay in the group" test "$members" = "$ana,$ben,$sim"
leaves=$(call GET '/__control/requests?path=/api/v1/room/private-media/group/leave')
check "cem's program posted no leave for the vanished group" bash -c "! grep -q '$cem' <<<'$leaves'"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
