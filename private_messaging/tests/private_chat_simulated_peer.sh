#!/usr/bin/env bash
# A private chat to a member who runs no encrypted client, in the run command's default state (run
# inside devserver/tools/with-devserver.sh --wine with IVRA_DEVSERVER_SIMULATE=lobby-cafe and
# IVRA_DEVSERVER_PRIVATE_TEXT=1): Royal (a registered name) opens a private tab to the simulated
# member Mona and sends at once, as a user who does not wait. The program asks the relay whether
# Mona accepts private messages and says at once that she does not, instead of waiting for a
# conversation that cannot come and then losing the text.
# Usage: private_chat_simulated_peer.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" pm-sim
program=$1
node -e 'require("fs").writeFileSync(process.argv[1], JSON.stringify({ openTo: "Mona", text: "hello Mona", typed: true }))' \
  "$work/royal.json"
offered() { call GET /__control/private-media | grep -q '"encryptedTextTransport":true'; }
check "the stand-in offers the encrypted transport from the start" offered
mkdir -p "$work/data"
IVRA_PM_TEST=$(winpath "$work/royal.json") IVRA_DATA_DIR=$(winpath "$work/data") IVRA_ROOM_LOG=$(winpath "$work/royal.log") \
  "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user Royal --mode 2 --pass royal-pass \
  --name-pass royal-pass --room-snapshot "$(winpath "$work/royal.png")" --snap-delay 30000 &
pids+=($!)
check "Royal's room is painted" wait_for "$work/royal.log" ' painted [0-9]+' 90
check "a private tab opens to Mona" wait_for "$work/royal.log" ' tab open ' 30
opened=$SECONDS
check "Royal is told that Mona does not accept private messages" wait_for "$work/royal.log" ' message .+' 15
echo "told after $((SECONDS - opened)) s"
check "well before the 12 s the conversation would be waited for" test $((SECONDS - opened)) -lt 10
asked() {
  call GET '/__control/requests?path=/api/v1/room/private-media/e2ee/check-reception' |
    node -e 'let s="";process.stdin.on("data",(d)=>s+=d).on("end",()=>process.exit(JSON.parse(s).requests.length ? 0 : 1))'
}
check "the relay was asked about Mona" asked
check "no 'could not be prepared' afterwards" bash -c "sleep 14; ! grep -q 'could not be prepared' '$work/royal.log'"
if [ "$failed" -gt 0 ]; then echo "--- room log"; grep -avE ' users | row 0 ' "$work/royal.log" | tail -15; fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
