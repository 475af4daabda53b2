#!/usr/bin/env bash
# Two programs under Wine in lobby-cafe of the stand-in (run inside devserver/tools/with-devserver.sh
# --wine): each opens its games window; A makes a Ludo table, B joins it from the lobby, and both
# play it to the end through their pages (with dice queued for a short game); pictures of the
# board in English (A) and Arabic (B).
# Usage: games_two_clients.sh PROGRAM ARTIFACT_DIR
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" games-two
program=$1 artifacts=${2:-$work}
mkdir -p "$artifacts"
here="$ROOT/games/tests/wine"
client() { # NAME SCRIPT LANG SNAP
  local name=$1 script=$2 lang=$3 snap=$4
  cat "$here/ludo_common.js" "$here/$script" > "$work/$name.js"
  mkdir -p "$work/data-$name"
  env IVRA_DATA_DIR="$(winpath "$work/data-$name")" IVRA_ROOM_LOG="$(winpath "$work/$name.log")" \
    IVRA_GAMES_AUTO_OPEN=2500 IVRA_GAMES_TEST_SCRIPT="$(winpath "$work/$name.js")" IVRA_GAMES_SNAP="$(winpath "$snap")" \
    "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user "$name" --lang "$lang" &
  pids+=($!)
}

client Hadi ludo_host.js en "$artifacts/games_ludo_wine_en.png"
check "A makes a Ludo table in its games window" wait_for "$work/Hadi.log" 'games table created' 90
client Salma ludo_guest.js ar "$artifacts/games_ludo_wine_ar.png"
check "B joins the table from its lobby" wait_for "$work/Salma.log" 'games joined' 90
# Dice for a short game (the rules stay the server's; only the values are chosen).
check "the dice of a short game are queued" control /__control/games/dice "$(node "$ROOT/games/tests/wine/short_ludo_dice.mjs")"
check "the game starts on both" wait_for "$work/Hadi.log" 'games game started' 60
check "B's board shows the game" wait_for "$work/Salma.log" 'games game started' 60
check "A's game ends with a winner" wait_for "$work/Hadi.log" 'games finished' 240
check "B's game ends with a winner" wait_for "$work/Salma.log" 'games finished' 30
check "a picture of the board in English" test -s "$artifacts/games_ludo_wine_en.png"
check "a picture of the board in Arabic" test -s "$artifacts/games_ludo_wine_ar.png"

if [ "$failed" -gt 0 ]; then
  for l in Hadi Salma; do echo "--- $l.log"; grep -E 'games|end' "$work/$l.log" | tail -8; done
fi
grep -h 'games finished' "$work/Hadi.log" "$work/Salma.log" 2>/dev/null
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
