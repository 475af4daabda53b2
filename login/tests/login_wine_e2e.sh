#!/usr/bin/env bash
# The real login under Wine against the stand-in server (run inside devserver/tools/with-devserver.sh
# --wine): the login dialog driven by login case files logs in as guest, member and registered
# user, is refused with the server's code (an accepted reply without a session id too), waits through a gate request until it is accepted or
# refused, and sends the body the server expects; the direct login enters the room.
# Usage: login_wine_e2e.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
program=$1
: "${IVRA_DEVSERVER_HTTP:?run inside with-devserver.sh}"
server="http://127.0.0.1:$IVRA_DEVSERVER_HTTP"
work=$(mktemp -d /tmp/ivra-login-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
mkdir -p "$work/data"
export IVRA_DATA_DIR
IVRA_DATA_DIR=$(winpath "$work/data")
passed=0 failed=0
check() { # name command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "PASS $name"; passed=$((passed + 1)); else echo "FAIL $name"; failed=$((failed + 1)); fi
}
control() { # method path [json]
  node -e 'const [m, u, b] = process.argv.slice(1);
    fetch(u, { method: m, headers: { "content-type": "application/json" }, body: b || undefined })
      .then((r) => r.text()).then((t) => process.stdout.write(t)).catch(() => process.exit(1));' "$1" "$server$2" "${3:-}"
}
json_is() { # file expression: node evaluates the expression with r = the parsed file
  node -e 'const fs = require("fs"); const r = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
    process.exit(eval(process.argv[2]) ? 0 : 1);' "$1" "$2"
}
# login NAME EXPECTED-EXIT CASE-JSON-MEMBERS: runs the dialog with a case file; result in $work/NAME.json
login() {
  local name=$1 want=$2 members=$3
  local result; result=$(winpath "$work/$name.json")
  printf '{%s,"resultFile":%s}' "$members" "$(node -e 'process.stdout.write(JSON.stringify(process.argv[1]))' "$result")" \
    > "$work/$name.case.json"
  "$ROOT/tools/wine-run.sh" "$program" --server "$server" --login-case "$(winpath "$work/$name.case.json")"
  check "$name exits $want" test $? -eq "$want"
}

login guest 0 '"roomKey":"lobby-cafe","mode":0,"username":"e2e-guest"'
check "guest accepted as guest with a session" json_is "$work/guest.json" \
  'r.accepted === 1 && r.role === "guest" && r.sessionId.length > 0 && r.loginMode === 0 && r.error === ""'

login member 0 '"roomKey":"members-club","mode":1,"username":"e2e-member","roomSecret":"club-pass"'
check "member accepted with the room password" json_is "$work/member.json" \
  'r.accepted === 1 && r.role === "member" && r.loginMode === 1'

login registered 0 '"roomKey":"members-club","mode":2,"username":"rami","roomSecret":"club-pass","nameSecret":"rami-pass"'
check "registered name accepted with both passwords" json_is "$work/registered.json" \
  'r.accepted === 1 && r.role === "master" && r.loginMode === 2'

control GET '/__control/requests?path=/api/v1/room/login' > "$work/requests.json"
check "the registered login body has its members in order with both passwords" json_is "$work/requests.json" '
  (() => { const bodies = r.requests.map((q) => typeof q.body === "string" ? q.body : JSON.stringify(q.body));
    const b = bodies.find((t) => t.includes("\"rami\""));
    const keys = Object.keys(JSON.parse(b));
    const o = JSON.parse(b);
    return keys.join() === "username,roomKey,clientId,deviceKey,privateRejoinSecret,clientPlatform,resumeToken,password,password2,networkCountry,mode,avatar,rejectWarnings"
      && o.password === "club-pass" && o.password2 === "rami-pass" && o.clientPlatform === "windows"
      && /^[0-9a-f]{64}$/.test(o.deviceKey) && /^[0-9a-f]{32}$/.test(o.clientId) && !b.includes(" "); })()'
check "a guest login sends no passwords" json_is "$work/requests.json" '
  (() => { const o = r.requests.map((q) => typeof q.body === "string" ? JSON.parse(q.body) : q.body)
      .find((x) => x.username === "e2e-guest");
    return o.password === "" && o.password2 === "" && o.mode === 0; })()'

login refused 4 '"roomKey":"members-club","mode":1,"username":"e2e-member","roomSecret":"wrong"'
check "a wrong room password is refused with its code" json_is "$work/refused.json" \
  'r.accepted === 0 && r.error === "invalid-room-password" && r.sessionId === ""'

login locked 4 '"roomKey":"closed-room","mode":0,"username":"e2e-guest"'
check "a locked room is refused" json_is "$work/locked.json" 'r.accepted === 0 && r.error === "room-locked"'

control POST /__control/faults \
  '{"path":"/api/v1/room/login","times":1,"status":200,"body":{"ok":true,"sessionId":"","role":"master","username":"x"}}' >/dev/null
login no-session 4 '"roomKey":"lobby-cafe","mode":0,"username":"e2e-guest"'
check "an accepted reply without a session id is refused and leaves the session untouched" json_is "$work/no-session.json" \
  'r.accepted === 0 && r.error === "room-state-unavailable" && r.role === "" && r.sessionId === ""'

control POST /__control/login '{"rooms":[{"roomKey":"gate-room","gate":{"polls":2,"outcome":"accept"}}]}' >/dev/null
login gate 0 '"roomKey":"gate-room","mode":0,"username":"e2e-waiter"'
check "a gate request is polled until it is accepted" json_is "$work/gate.json" 'r.accepted === 1 && r.role === "guest"'
control GET '/__control/requests?path=/api/v1/room/login' > "$work/requests.json"
check "the polls carry the gate request id as their last member" json_is "$work/requests.json" '
  (() => { const polls = r.requests.map((q) => typeof q.body === "string" ? JSON.parse(q.body) : q.body)
      .filter((x) => x.username === "e2e-waiter" && x.gateRequestId);
    return polls.length === 2 && Object.keys(polls[0]).pop() === "gateRequestId"; })()'

control POST /__control/login '{"rooms":[{"roomKey":"gate-room","gate":{"polls":1,"outcome":"reject"}}]}' >/dev/null
login gate-refused 4 '"roomKey":"gate-room","mode":0,"username":"e2e-waiter"'
check "a refused gate request ends the login with gate-rejected" json_is "$work/gate-refused.json" \
  'r.accepted === 0 && r.error === "gate-rejected"'

"$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user e2e-direct \
  --room-snapshot "$(winpath "$work/direct.png")" --snap-delay 1500 > "$work/direct.txt" 2>&1
check "the direct login enters the room and ends normally after its snapshot" test $? -eq 0
check "... and pictures the room window" test -s "$work/direct.png"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
