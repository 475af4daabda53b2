#!/usr/bin/env bash
# Programs under Wine against the stand-in (run inside devserver/tools/with-devserver.sh --wine),
# friends on the stand-in: A (root, in members-club) and B (Royal). B runs twice, as one user does
# with two rooms open: B2 in lobby-cafe and, later, B in members-club, both with the same data
# folder. A opens the chat with B and sends a message through the social page; B2 gets the in-room
# notice and closes it unread, which keeps its receipt in the shared receipts file. While the
# stand-in still holds the message as unnoticed (its acknowledgements fail), B comes in: its first
# friends state finds the receipt and shows no notice, so the notice was shown once across the two
# programs. B then opens the chat, reads A's message (the read receipt reaches A's chat) and
# answers; A's chat gets the answer. Usage: friends_two_clients.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" friends-two
program=$1

check "A and B are friends on the stand-in" control /__control/friends '{"friends":[["root","Royal"]]}'
# The stand-in answers every notice acknowledgement with an error: the message stays unnoticed
# there, and only the receipts file tells B's programs that it was seen.
check "acknowledgements fail on the stand-in" control /__control/faults '{"path":"/api/v1/room/friends/notice","status":500,"body":{"ok":false,"error":"server-busy"}}'

mkdir -p "$work/data-Royal"
IVRA_DATA_DIR=$(winpath "$work/data-Royal") IVRA_ROOM_LOG=$(winpath "$work/b2.log") IVRA_SOCIAL_NOTICE_OPEN=close \
  "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user Royal --mode 2 --pass royal-pass \
  --name-pass royal-pass --lang ar &
pids+=($!)
check "B2 is in lobby-cafe" wait_for "$work/b2.log" ' painted' 60
club_client root "$work/a.log" IVRA_SOCIAL_OPEN=chat:royal IVRA_SOCIAL_SEND="Hello from A" \
  IVRA_SOCIAL_SNAPSHOT="$(winpath "$work/social_chat_en.png")" -- --name-pass root-pass --lang en
check "A opens the chat with B" wait_for "$work/a.log" ' social-open chat royal' 60
check "A's page sends the message" wait_for "$work/a.log" ' social-send 200' 60
check "B2 gets a notice of A's message" wait_for "$work/b2.log" ' social-notice friend:root:' 30
receipts="$work/data-Royal/FriendNoticeReceipts.dat"
check "B2's closed notice leaves its receipt" wait_for "$receipts" '^[0-9a-f]{64}$' 10
check "the receipt is written by the time the notice has gone" wait_for "$work/b2.log" ' social-notice-closed receipts=1$' 5

# B, the same user in a second room, with the same data folder.
club_client Royal "$work/b.log" IVRA_SOCIAL_OPEN=chat:root IVRA_SOCIAL_SEND="Hello from B" \
  IVRA_SOCIAL_SNAPSHOT="$(winpath "$work/social_chat_ar.png")" -- --name-pass royal-pass --lang ar
check "B is in members-club" wait_for "$work/b.log" ' painted' 60
check "B reads the friends state" wait_for "$work/b.log" ' social-friends-state 200' 30
check "B opens the chat with A" wait_for "$work/b.log" ' social-view chat root' 30
# line_of FILE REGEX: the number of the first matching line
line_of() { grep -nE "$2" "$1" | head -1 | cut -d: -f1; }
check "B's friends state came before its chat was shown" \
  test "$(line_of "$work/b.log" ' social-friends-state 200')" -lt "$(line_of "$work/b.log" ' social-view chat root')"
check "B reads A's message" wait_for "$work/b.log" ' social-read 200' 30
check "B's page sends the answer" wait_for "$work/b.log" ' social-send 200' 30
check "A's chat shows the message as read" wait_for "$work/a.log" ' social-conversation own-read=1' 30
check "A's chat gets B's answer" wait_for "$work/a.log" ' social-conversation own-read=1 messages=2' 30
sleep 2
check "the notice was shown once: not again in B" bash -c "! grep -q 'social-notice friend:root:' '$work/b.log'"
check "one receipt in the shared file" test "$(grep -c . "$receipts")" -eq 1
check "no temporary file is left beside it" bash -c "! ls '$work/data-Royal' | grep -q '\.tmp$'"
check "A's chat is pictured" wait_for "$work/a.log" ' social-snapshot ok' 20
check "B's chat is pictured in Arabic" wait_for "$work/b.log" ' social-snapshot ok' 20

if [ -n "${IVRA_ARTIFACT_DIR:-}" ]; then
  mkdir -p "$IVRA_ARTIFACT_DIR"
  cp "$work"/*.png "$IVRA_ARTIFACT_DIR/" 2>/dev/null
fi
if [ "$failed" -gt 0 ]; then
  for l in a b b2; do echo "--- $l.log"; grep -E 'social|end' "$work/$l.log" | tail -12; done
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
