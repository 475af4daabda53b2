#!/usr/bin/env bash
# A voice note end to end (run inside devserver/tools/with-devserver.sh --wine): Ivra.exe in
# lobby-cafe gets a private text from a simulated member, so a private tab opens and the program
# sends the stand-in its voice-note key for it; the member then seals a note with the stand-in's
# independent note crypto; the program fetches it, opens it and announces it (a second "IM").
# Usage: private_notes_wine.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" notes-wine
program=$1
ims() { grep -c ' sound IM$' "$1" 2>/dev/null || echo 0; }

mkdir -p "$work/data"
log="$work/tester.log"
IVRA_DATA_DIR=$(winpath "$work/data") IVRA_ROOM_LOG=$(winpath "$log") \
  "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user notetester &
pids+=($!)
check "the room is painted" wait_for "$log" ' painted [0-9]+' 90
sim=$(call POST /__control/room/join '{"roomKey":"lobby-cafe","username":"Sami"}' | json id)
me=$(call GET '/__control/room?roomKey=lobby-cafe' | json 'sessions.find((s)=>s.username==="notetester"&&!s.ended).sessionId')
check "a simulated member and the tester's session" test -n "$sim" -a -n "$me"
call POST /__control/room/say "{\"roomKey\":\"lobby-cafe\",\"from\":\"$sim\",\"text\":\"hello, a note follows\",\"toUserId\":\"$me\"}" >/dev/null
check "the private text is announced" wait_for "$log" ' sound IM$' 20

# The note can be sealed once the program has sent its key for the new tab.
note=""
deadline=$((SECONDS + 30))
while [ $SECONDS -lt $deadline ] && [ -z "$note" ]; do
  note=$(call POST /__control/private-media/note "{\"from\":\"$sim\",\"to\":\"$me\",\"durationMs\":2400,\"text\":\"AAC frames from Sami\"}" | json 'id||""')
  [ -n "$note" ] || sleep 0.5
done
check "the program sent its voice-note key" test -n "$note"
deadline=$((SECONDS + 30))
while [ $SECONDS -lt $deadline ] && [ "$(ims "$log")" -lt 2 ]; do sleep 0.2; done
check "the note is fetched, opened and announced" test "$(ims "$log")" -ge 2
fetches=$(call GET '/__control/requests?path=/api/v1/room/private-media/note/fetch')
check "the fetch named the note" grep -q "$note" <<<"$fetches"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
