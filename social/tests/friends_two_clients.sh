#!/usr/bin/env bash
# Two programs under Wine in members-club of the stand-in (run inside devserver/tools/with-devserver.sh
# --wine), friends on the stand-in: A (root) opens the chat with B and sends a message through the
# social page; B (Royal) gets the in-room notice, opens it, reads the message (a read receipt goes
# to the server); A's chat then shows the message as read. Usage: friends_two_clients.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" friends-two
program=$1

check "A and B are friends on the stand-in" control /__control/friends '{"friends":[["root","Royal"]]}'
club_client Royal "$work/b.log" IVRA_SOCIAL_NOTICE_OPEN=1 IVRA_SOCIAL_SNAPSHOT="$(winpath "$work/social_chat_ar.png")" \
  -- --name-pass royal-pass --lang ar
wait_for "$work/b.log" 'painted' 60
club_client root "$work/a.log" IVRA_SOCIAL_OPEN=chat:royal IVRA_SOCIAL_SEND="Hello from A" \
  IVRA_SOCIAL_SNAPSHOT="$(winpath "$work/social_chat_en.png")" -- --name-pass root-pass --lang en
check "A opens the chat with B" wait_for "$work/a.log" ' social-open chat royal' 60
check "A's page sends the message" wait_for "$work/a.log" ' social-send 200' 60
check "B gets a notice of A's message" wait_for "$work/b.log" ' social-notice friend:root:' 30
check "B's notice opens the chat with A" wait_for "$work/b.log" ' social-open chat root' 20
check "B reads the message" wait_for "$work/b.log" ' social-read 200' 30
check "A's chat shows the message as read" wait_for "$work/a.log" ' social-conversation own-read=1' 30
receipts=$(find "$work/data-Royal" -name FriendNoticeReceipts.dat -size +0 | head -1)
check "A's chat is pictured" wait_for "$work/a.log" ' social-snapshot ok' 20
check "B's chat is pictured in Arabic" wait_for "$work/b.log" ' social-snapshot ok' 20
check "B keeps the receipt of the opened notice" test -n "$receipts"

if [ -n "${IVRA_ARTIFACT_DIR:-}" ]; then
  mkdir -p "$IVRA_ARTIFACT_DIR"
  cp "$work"/*.png "$IVRA_ARTIFACT_DIR/" 2>/dev/null
fi
if [ "$failed" -gt 0 ]; then
  for l in a b; do echo "--- $l.log"; grep -E 'social|end' "$work/$l.log" | tail -12; done
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
