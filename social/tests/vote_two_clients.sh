#!/usr/bin/env bash
# Two programs under Wine in members-club of the stand-in (run inside devserver/tools/with-devserver.sh
# --wine): A (root) composes and sends a vote once its room is up, B (Royal, in Arabic) gets it over
# the room's long-poll and answers the second option, A counts the answer and sends the result, and
# B sees the result with its counts. The windows as they showed (B's received vote and result, A's
# count) land in the artefact directory as vote_two_{received,result,tally}.png.
# Usage: vote_two_clients.sh PROGRAM [ARTIFACT_DIR]
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" vote-two
program=$1
artifacts=${2:-${IVRA_ARTIFACT_DIR:-$work}}
mkdir -p "$work/pictures-a" "$work/pictures-b" "$artifacts"

club_client Royal "$work/b.log" IVRA_VOTE_AUTOANSWER=B IVRA_VOTE_SNAPSHOT_DIR="$(winpath "$work/pictures-b")" \
  -- --name-pass royal-pass --lang ar
# B is in the room before A's vote goes out: A waits for B's first state.
wait_for "$work/b.log" '.' 60
sleep 4
club_client root "$work/a.log" IVRA_VOTE_COMPOSE=1 IVRA_VOTE_AUTOSEND=1 IVRA_VOTE_AUTORESULT=1 IVRA_VOTE_SNAP_MS=9000 \
  IVRA_VOTE_SNAPSHOT_DIR="$(winpath "$work/pictures-a")" -- --name-pass root-pass
check "A sends its vote" wait_for "$work/a.log" ' vote-sent' 60
check "B receives the vote" wait_for "$work/b.log" ' vote-received Do you like the new desktop version\?' 30
check "B answers the second option" wait_for "$work/b.log" ' vote-answered B' 20
check "A counts B's answer" wait_for "$work/a.log" ' vote-tally 0 1 0' 20
check "A sends the result" wait_for "$work/a.log" ' vote-result-sent' 30
check "B sees the result with its counts" wait_for "$work/b.log" ' vote-result 0 1 0' 20
check "B's vote window was pictured as it showed" wait_for "$work/b.log" ' vote-picture vote_received ok' 5
check "B's result window was pictured" wait_for "$work/b.log" ' vote-picture vote_result ok' 5
check "A's count was pictured" wait_for "$work/a.log" ' vote-picture vote_tally ok' 5
for shot in b/received b/result a/tally; do
  cp "$work/pictures-${shot%%/*}/vote_${shot#*/}.png" "$artifacts/vote_two_${shot#*/}.png" 2>/dev/null
done

if [ "$failed" -gt 0 ]; then
  for l in a b; do echo "--- $l.log"; tail -12 "$work/$l.log"; done
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
