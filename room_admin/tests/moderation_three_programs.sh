#!/usr/bin/env bash
# Three Ivra.exe under Wine in one room of the stand-in (run inside devserver/tools/with-devserver.sh
# --wine), each with its room test log, while root moderates them through the API: a warning pops up
# at mona alone, a broadcast at all three, sara is kicked and told by whom, mona is banned by device,
# told so and dropped from rami's list; her program is then refused at login until root lifts the ban.
# Usage: moderation_three_programs.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" moderation-three
program=$1
last_users() { grep ' users ' "$1" | tail -1; }
users_lacks() { ! last_users "$1" | grep -Eq " $2(:| |$)"; }
# client NAME [args...]: Ivra.exe logged in to members-club as NAME in the background, log NAME.log
client() {
  local name=$1; shift
  mkdir -p "$work/data-$name"
  IVRA_DATA_DIR=$(winpath "$work/data-$name") IVRA_ROOM_LOG=$(winpath "$work/$name.log") \
    "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room members-club --user "$name" "$@" &
  pids+=($!)
  last_pid=$!
}
start=$SECONDS
client rami --mode 2 --pass club-pass --name-pass rami-pass
client mona
mona=$last_pid
client sara
sara=$last_pid
for who in rami mona sara; do
  check "$who's room is painted" wait_for "$work/$who.log" ' painted [0-9]+' 60
done

login=$(call POST /api/v1/room/login '{"roomKey":"members-club","username":"root","mode":2,"password":"club-pass","password2":"root-pass","clientId":"moderator-device"}')
sid=$(echo "$login" | json sessionId)
check "root's moderating session" test -n "$sid"
# id_of NAME: the session id of a user of the room
id_of() { call GET "/api/v1/room/state?sessionId=$sid" | json "users.find((u) => u.username === '$1')?.id"; }
# command NAME CODE [OPTION]: a user command of root's, its reply's "ok"
command() {
  local option=${3:+,\"commandOptionId\":$3}
  call POST /api/v1/room/user/action "{\"sessionId\":\"$sid\",\"userId\":\"$(id_of "$1")\",\"action\":\"originalCommand\",\"sourceMenu\":\"PPMenu\",\"commandPrefix\":\"$2\"$option${4:-}}" | json ok
}

check "the warning is accepted" test "$(call POST /api/v1/room/user/action "{\"sessionId\":\"$sid\",\"userId\":\"$(id_of mona)\",\"action\":\"warn\",\"text\":\"Please keep it friendly\"}" | json ok)" = true
check "mona's warning pops up" wait_for "$work/mona.log" ' message Please keep it friendly' 10
check "the broadcast is accepted" test "$(call POST /api/v1/room/broadcast "{\"sessionId\":\"$sid\",\"text\":\"The room closes at ten\",\"popup\":true}" | json ok)" = true
for who in rami mona sara; do
  check "$who's broadcast pops up" wait_for "$work/$who.log" ' message The room closes at ten' 10
done
check "sara never saw mona's warning" bash -c "! grep -q 'Please keep it friendly' '$work/sara.log'"

check "the kick is accepted" test "$(command sara KICK)" = true
check "sara is told who kicked her" wait_for "$work/sara.log" ' message .*root' 10
check "sara's room closed" wait_for "$work/sara.log" ' closed' 10

check "the ban is accepted" test "$(command mona BANID 1 ',"banKind":"pc"')" = true
check "mona is told she is banned" wait_for "$work/mona.log" ' message .*Banned' 10
check "mona's room closed" wait_for "$work/mona.log" ' closed' 10
sleep 1
check "rami's list drops mona" users_lacks "$work/rami.log" mona

# The same device is refused until the ban is lifted (the program keeps its device id in its
# data); the refused program shows the login error in a box that waits for the user, so its run
# is cut after a few seconds and only its missing room is checked.
device=$(call GET "/api/v1/room/manage?sessionId=$sid" | json 'bannedClients[0]')
check "the ban list holds mona's device" test -n "$device"
check "the stand-in refuses mona's device" test "$(call POST /api/v1/room/login "{\"roomKey\":\"members-club\",\"username\":\"mona\",\"mode\":0,\"clientId\":\"$device\"}" | json error)" = client-banned-from-room
: > "$work/mona.log"
# device_logins: the logins the stand-in logged that carried mona's device id
device_logins() { node -e 'fetch(process.argv[1]).then((r) => r.json()).then((j) =>
  console.log(j.requests.filter((r) => String(r.body || "").includes(process.argv[2])).length))
  .catch(() => console.log(-1))' "$server/__control/requests?path=/api/v1/room/login" "$device"; }
before=$(device_logins)
IVRA_DATA_DIR=$(winpath "$work/data-mona") IVRA_ROOM_LOG=$(winpath "$work/mona.log") IVRA_TEST_TIMEOUT=6 \
  "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room members-club --user mona >/dev/null 2>&1
check "mona's program asked again with her device" test "$(device_logins)" -gt "$before"
check "mona's program gets no room while banned" bash -c "! grep -q ' painted' '$work/mona.log'"
check "root lifts the ban" test "$(call POST /api/v1/room/manage/ban "{\"sessionId\":\"$sid\",\"action\":\"unban\",\"kind\":\"pc\",\"value\":\"$device\"}" | json ok)" = true
client mona
check "mona is back in the room" wait_for "$work/mona.log" ' painted [0-9]+' 60
check "rami sees mona again" wait_for "$work/rami.log" ' users .* mona:' 10
check "the case took under a minute" test $((SECONDS - start)) -lt 60

# The programs still running (rami, and mona and sara in their lobbies) are ended with the
# processes under their runs.
kill_tree() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do kill_tree "$child"; done
  kill "$1" 2>/dev/null
}
for p in "${pids[@]}"; do kill_tree "$p"; done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
