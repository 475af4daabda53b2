#!/usr/bin/env bash
# A gift between two members of lobby-cafe on the stand-in (run inside
# devserver/tools/with-devserver.sh --wine): A (Royal, a session of its own) sends B, a program
# under Wine, the cat princess; B's room takes the gift event, fetches the video once into its
# GiftVideos folder (size and SHA-256 checked) and readies the player with both names; the player
# plays it over B's chat page (the page's own "gift-started" and "gift-ended"); a second
# gift plays from the cache. Prints BENCH lines: gift event -> player shown and -> video playing in
# B's chat, fetched and cached; with an artefact folder, B's chat (Arabic) is pictured with the
# first gift playing (gift_chat_ar.png). Usage: gifts_two_clients.sh PROGRAM [ARTIFACT_DIR]
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" gifts-two
program=$1
artifacts=${2:-${IVRA_ARTIFACT_DIR:-}}
mkdir -p "$work/data-b"
picture=""
if [ -n "$artifacts" ]; then mkdir -p "$artifacts"; picture="$artifacts/gift_chat_ar.png"; rm -f "$picture"; fi
env IVRA_DATA_DIR="$(winpath "$work/data-b")" IVRA_ROOM_LOG="$(winpath "$work/b.log")" \
  ${picture:+IVRA_GIFT_SNAPSHOT="$(winpath "$picture")"} \
  "$ROOT/tools/wine-run.sh" "$program" --server "$server" --lang ar --room lobby-cafe --user Mona &
pids+=($!)
check "B is in the room" wait_for "$work/b.log" 'users .*Mona' 60
check "B's chat shows its browser page" wait_for "$work/b.log" 'chat-mode browser' 60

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
check "B's chat page shows the player" wait_for "$work/b.log" 'gift player shown after [0-9]+ ms \(fetched\)' 10
check "the video plays in B's chat" wait_for "$work/b.log" 'gift started after [0-9]+ ms \(fetched\)' 15
[ -n "$picture" ] && check "B's chat is pictured with the gift playing" wait_for "$work/b.log" 'gift picture ok' 10
check "the video ends in the page before its deadline" wait_for "$work/b.log" 'gift ended in the page' 20
check "A sends a second gift" send
check "the second gift comes from the cache" wait_for "$work/b.log" "gift video cached cat_princess-$sha.mp4" 20
check "the cached video plays in B's chat" wait_for "$work/b.log" 'gift started after [0-9]+ ms \(cached\)' 15

# The received gift counts down 3 s in the page before its video starts; the player figure is the
# event to the overlay in the chat page, the video figure includes that countdown.
bench() { # WHAT SOURCE TARGET
  local ms
  ms=$(grep -oE "$1 after [0-9]+ ms \($2\)" "$work/b.log" | head -1 | grep -oE '[0-9]+ ms' | grep -oE '[0-9]+')
  echo "BENCH gift event -> $1 in the receiver's chat ($2): ${ms:-none} ms${3:+ (target $3)}"
}
bench "gift player shown" fetched 1500
bench "gift player shown" cached 500
bench "gift started" fetched
bench "gift started" cached

if [ "$failed" -gt 0 ]; then echo "--- b.log"; grep -E 'gift|users|end' "$work/b.log" | tail -10; fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
