#!/usr/bin/env bash
# A gift between two members of lobby-cafe on the stand-in (run inside
# devserver/tools/with-devserver.sh --wine): A (Royal, a session of its own) sends B, a program
# under Wine, the cat princess; B's room takes the gift event, fetches the video once into its
# GiftVideos folder (size and SHA-256 checked) and readies the player with both names; a second
# gift plays from the cache. Usage: gifts_two_clients.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" gifts-two
program=$1
mkdir -p "$work/data-b"
env IVRA_DATA_DIR="$(winpath "$work/data-b")" IVRA_ROOM_LOG="$(winpath "$work/b.log")" \
  "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user Mona &
pids+=($!)
check "B is in the room" wait_for "$work/b.log" 'users .*Mona' 60

# A logs in and sends two gifts to B (one operation each).
send() {
  node -e '
    const [server] = process.argv.slice(1);
    const post = async (p, body, h = {}) => (await fetch(server + p, { method: "POST", headers: { "content-type": "application/json", ...h }, body: JSON.stringify(body) })).json();
    (async () => {
      const a = await post("/api/v1/room/login", { username: "Royal", roomKey: "lobby-cafe", clientId: "giftA", mode: 2, password: "royal-pass", password2: "royal-pass" });
      const h = { "x-ivra-session-id": a.sessionId, "x-ivra-private-token": a.privateMediaAuthToken };
      const state = await (await fetch(server + "/api/v1/room/state?sessionId=" + a.sessionId, { headers: h })).json();
      const b = state.users.find((u) => u.username === "Mona");
      const r = await post("/api/v1/room/gifts/send", { userId: b.id, giftId: "cat_princess", operationId: crypto.randomUUID() }, h);
      process.exit(r.ok ? 0 : 1);
    })().catch(() => process.exit(1));' "$server"
}
check "A sends B a gift" send
check "B fetches and checks the video" wait_for "$work/b.log" 'gift video cat_princess stored' 30
check "B readies the gift with giver and receiver" wait_for "$work/b.log" 'gift ready .*"fromName":"Royal","toName":"Mona"' 10
sha=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).find((g) => g.id === "cat_princess").sha256)' "$ROOT/build/gifts/catalog.json")
check "the cached file is the catalogue's video" bash -c "echo '$sha  $work/data-b/GiftVideos/cat_princess-$sha.mp4' | sha256sum -c"
check "the gift ends at its deadline (no browser chat to play it in)" wait_for "$work/b.log" 'gift ended' 40
check "A sends a second gift" send
check "the second gift comes from the cache" wait_for "$work/b.log" "gift video cached cat_princess-$sha.mp4" 20

if [ "$failed" -gt 0 ]; then echo "--- b.log"; grep -E 'gift|users|end' "$work/b.log" | tail -10; fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
