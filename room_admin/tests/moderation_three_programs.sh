#!/usr/bin/env bash
# Three Ivra.exe under Wine in one room of the stand-in (run inside devserver/tools/with-devserver.sh
# --wine), each with its room test log. The master rami moderates through his own window: the
# broadcast button, then the user menu's mute and ban on mona, each with its dialog filled and
# confirmed (IVRA_TEST_ADMIN_SCRIPT). mona, who came in from the lobby, gets the broadcast pop-up,
# the mute toast and its countdown, then the ban text, and is back in her lobby; sara sees the
# pop-up and the room's notices of the mute and the ban. Her program is then refused at login until
# the ban is lifted. Usage: moderation_three_programs.sh PROGRAM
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

# rami's steps, each waiting for the test to say go.
cat > "$work/rami.script" <<SCRIPT
waitfile $(winpath "$work/go-broadcast")
button btnQ5
set TFRMBROADCAST txtMessage The room closes at ten
check TFRMBROADCAST CheckBox1 on
click TFRMBROADCAST btnOK
waitfile $(winpath "$work/go-mute")
# (the test run closes rami's own broadcast pop-up after 300 ms: the next dialog comes after it)
wait 1000
select mona
menu Silent1
check TFRMMUTEUSER chkPrivate off
check TFRMMUTEUSER chkVoice off
check TFRMMUTEUSER chkWebcam off
click TFRMMUTEUSER btnBan
waitfile $(winpath "$work/go-ban")
select mona
menu BanMachine1
click TFRMBANUSER btnBan
SCRIPT
IVRA_TEST_ADMIN_SCRIPT=$(winpath "$work/rami.script") client rami --mode 2 --pass club-pass --name-pass rami-pass
# mona enters from her lobby, so that the end of her session brings the lobby back.
mkdir -p "$work/data-mona"
IVRA_DATA_DIR=$(winpath "$work/data-mona") IVRA_ROOM_LOG=$(winpath "$work/mona.log") \
  IVRA_TEST_LOBBY_ROOM=members-club IVRA_TEST_LOBBY_USER=mona \
  "$ROOT/tools/wine-run.sh" "$program" --server "$server" &
pids+=($!)
mona=$!
client sara
for who in rami mona sara; do
  check "$who's room is painted" wait_for "$work/$who.log" ' painted [0-9]+' 60
done
check "rami sees mona and sara" wait_for "$work/rami.log" ' users .*mona:.*sara:| users .*sara:.*mona:' 20

touch "$work/go-broadcast"
check "rami's broadcast goes through his dialog" wait_for "$work/rami.log" ' script click TFRMBROADCAST btnOK' 20
for who in mona sara; do
  check "$who gets the broadcast pop-up" wait_for "$work/$who.log" ' message The room closes at ten$' 10
done

touch "$work/go-mute"
check "rami's user menu offers the mute" wait_for "$work/rami.log" ' script menu Silent1$' 20
check "rami confirms the mute of public text" wait_for "$work/rami.log" ' script click TFRMMUTEUSER btnBan' 10
check "mona is told she is muted" wait_for "$work/mona.log" ' toast You have been muted\.$' 10
check "mona's countdown runs from 15 minutes" wait_for "$work/mona.log" ' mute-countdown (15:00|14:5[0-9])$' 10
check "sara sees the mute notice" wait_for "$work/sara.log" ' row [0-9]+ : mona has been Muted by rami$' 10
check "sara is not muted" bash -c "! grep -q 'mute-countdown' '$work/sara.log'"

touch "$work/go-ban"
check "rami's user menu offers the ban" wait_for "$work/rami.log" ' script menu BanMachine1$' 20
check "rami confirms the ban" wait_for "$work/rami.log" ' script click TFRMBANUSER btnBan' 10
check "mona is told she is banned" wait_for "$work/mona.log" ' message You Are Banned$' 10
check "mona's room closed" wait_for "$work/mona.log" ' closed' 10
check "mona is back in her lobby" wait_for "$work/mona.log" ' lobby rooms [0-9]+' 30
check "sara sees the ban notice" wait_for "$work/sara.log" ' row [0-9]+ : mona has been Banned by rami$' 10
sleep 1
check "rami's list drops mona" users_lacks "$work/rami.log" mona
# gone PID SECONDS: true once the process has ended
gone() { local deadline=$((SECONDS + $2)); while kill -0 "$1" 2>/dev/null; do [ $SECONDS -lt $deadline ] || return 1; sleep 0.2; done; }
check "mona's program ends with its lobby" gone "$mona" 30

# The same device is refused until the ban is lifted (the program keeps its device id in its
# data); the refused program shows the login error in a box that waits for the user, so its run
# is cut after a few seconds and only its missing room is checked.
login=$(call POST /api/v1/room/login '{"roomKey":"members-club","username":"root","mode":2,"password":"club-pass","password2":"root-pass","clientId":"moderator-device"}')
sid=$(echo "$login" | json sessionId)
token=$(echo "$login" | json privateMediaAuthToken)
check "root's session" test -n "$sid"
# authed METHOD PATH [JSON]: a call of root's session with its private token.
authed() {
  node -e 'const [m, u, b, s, t] = process.argv.slice(1);
    fetch(u, { method: m, headers: { "content-type": "application/json", "x-ivra-session-id": s, "x-ivra-private-token": t },
      body: b || undefined }).then((r) => r.text()).then((x) => process.stdout.write(x)).catch(() => process.exit(1));' \
    "$1" "$server$2" "${3:-}" "$sid" "$token"
}
device=$(authed GET "/api/v1/room/manage?sessionId=$sid" | json 'bannedClients[0]')
check "the ban list holds mona's device" test -n "$device"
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
check "root lifts the ban" test "$(authed POST /api/v1/room/manage/ban "{\"sessionId\":\"$sid\",\"action\":\"unban\",\"kind\":\"pc\",\"value\":\"$device\"}" | json ok)" = true
client mona
check "mona is back in the room" wait_for "$work/mona.log" ' painted [0-9]+' 60
check "rami sees mona again" wait_for "$work/rami.log" ' users .* mona:' 10
check "the case took under two minutes" test $((SECONDS - start)) -lt 120

# The programs still running are ended with the processes under their runs.
kill_tree() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do kill_tree "$child"; done
  kill "$1" 2>/dev/null
}
for p in "${pids[@]}"; do kill_tree "$p"; done
if [ "$failed" -gt 0 ]; then
  for l in rami mona sara; do echo "--- $l.log"; grep -vE ' (users|typing)' "$work/$l.log" | tail -25; done
fi
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
