#!/usr/bin/env bash
# Two programs under Wine in members-club of the stand-in (run inside devserver/tools/with-devserver.sh
# --wine): A (root) composes and sends a vote once its room is up, B (Royal) gets it and answers the
# second option, A counts the answer and sends the result, and B sees the result with its counts.
# Usage: vote_two_clients.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" vote-two
program=$1

club_client Royal "$work/b.log" IVRA_VOTE_AUTOANSWER=B -- --name-pass royal-pass
# B is in the room before A's vote goes out: A waits for B's first state.
wait_for "$work/b.log" '.' 60
sleep 4
club_client root "$work/a.log" IVRA_VOTE_COMPOSE=1 IVRA_VOTE_AUTOSEND=1 IVRA_VOTE_AUTORESULT=1 IVRA_VOTE_SNAP_MS=9000 \
  -- --name-pass root-pass
check "A sends its vote" wait_for "$work/a.log" ' vote-sent' 60
check "B receives the vote" wait_for "$work/b.log" ' vote-received Do you like the new desktop version\?' 30
check "B answers the second option" wait_for "$work/b.log" ' vote-answered B' 20
check "A counts B's answer" wait_for "$work/a.log" ' vote-tally 0 1 0' 20
check "A sends the result" wait_for "$work/a.log" ' vote-result-sent' 30
check "B sees the result with its counts" wait_for "$work/b.log" ' vote-result 0 1 0' 20

if [ "$failed" -gt 0 ]; then
  for l in a b; do echo "--- $l.log"; tail -12 "$work/$l.log"; done
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
