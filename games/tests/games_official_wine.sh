#!/usr/bin/env bash
# An official tournament under Wine against the stand-in (run inside devserver/tools/with-devserver.sh
# --wine): a program registers and checks in through its games window, a second player does so
# through the API, the stand-in starts the tournament, and the program's notice of the ready match
# opens it in the games window (IVRA_GAMES_NOTICE_PLAY); the window is closed and the rival's move
# still reaches the hidden page, which keeps the official match served. A picture of the match lands
# in the artefacts as games_official_wine_en.png.
# Usage: games_official_wine.sh PROGRAM ARTIFACT_DIR
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" games-official
program=$1 artifacts=${2:-$work}
mkdir -p "$artifacts"
here="$ROOT/games/tests/wine"
rival() { node "$here/official_rival.mjs" "$1" "$server" "$work/rival.json"; }

check "the rival registers and checks in first" rival join
cat "$here/ludo_common.js" "$here/official_player.js" > "$work/Hadi.js"
mkdir -p "$work/data-Hadi"
env IVRA_DATA_DIR="$(winpath "$work/data-Hadi")" IVRA_ROOM_LOG="$(winpath "$work/Hadi.log")" IVRA_GAMES_AUTO_OPEN=2500 \
  IVRA_GAMES_TEST_SCRIPT="$(winpath "$work/Hadi.js")" IVRA_GAMES_SNAP="$(winpath "$artifacts/games_official_wine_en.png")" \
  IVRA_GAMES_NOTICE_PLAY=1 "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user Hadi --lang en &
pids+=($!)
check "the program registers and checks in" wait_for "$work/Hadi.log" 'games official checked in' 90
# Rival's first roll is a 3: no token can leave the yard, so the turn passes to Hadi.
check "the rival's dice are queued" control /__control/games/dice '{"values":[3]}'
check "the tournament starts" control /__control/games/official/start '{"id":"9a8b7c6d-5e4f-4321-8765-43210fedcba9"}'
check "the room's notice opens the official match" wait_for "$work/Hadi.log" 'games official match 9a8b7c6d-5e4f-4321-8765-43210fedcba9:r1:m1' 30
check "the games window shows the match" wait_for "$work/Hadi.log" 'games official match shown' 30
check "the window is closed" wait_for "$work/Hadi.log" 'games official hidden' 15
check "the rival moves" rival roll
check "the move reaches the hidden page" wait_for "$work/Hadi.log" 'games official served while hidden' 30
check "a picture of the match" test -s "$artifacts/games_official_wine_en.png"

if [ "$failed" -gt 0 ]; then
  echo "--- Hadi.log"; grep -E 'games|error' "$work/Hadi.log" | tail -12
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
