#!/usr/bin/env bash
# Two Ivra.exe under Wine in one room of the stand-in (run inside devserver/tools/with-devserver.sh
# --wine), each with its room test log: alice opens a private tab to bob, both establish the
# context and show the same security code, alice sends an Arabic text and, through the
# composer's picture command, a picture in the private tab and one in the public chat; bob reads
# them all; the relay stored and was sent only ciphertext; bob's program restarts and the conversation resumes
# (alice's tab follows bob's new session, a new context forms, bob reads the text again).
# Prints BENCH lines: tab opened -> context established, text sent -> shown at bob (the first text,
# sent as the context forms, and six 1 KiB texts in the established conversation).
# Usage: private_chat_two_clients.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" pm-two
program=$1
# The room test logs go to the artefacts as well.
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; [ -n "${IVRA_ARTIFACT_DIR:-}" ] && mkdir -p "$IVRA_ARTIFACT_DIR/private_chat" && cp "$work"/*.log "$IVRA_ARTIFACT_DIR/private_chat/" 2>/dev/null; rm -rf "$work"' EXIT
client() { # NAME LOG [args...]
  local name=$1 log=$2; shift 2
  mkdir -p "$work/data-$name"
  IVRA_DATA_DIR=$(winpath "$work/data-$name") IVRA_ROOM_LOG=$(winpath "$log") \
    "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user "$name" "$@" &
  pids+=($!)
  last_pid=$!
}
code_of() { sed -n "s/.* pm established [^ ]* \\([0-9A-F ]*[0-9A-F]\\) [a-z]*$/\\1/p" "$1" | tail -1; }

# A 40 x 30 PNG picture.
python3 "$ROOT/private_messaging/tests/make_test_png.py" "$work/picture.png"
text='مرحبا يا بدر، هذه رسالة خاصة'
# Then six texts of 1 KiB each (8 letters and 254 four-byte characters: 262 code points, under the
# limit of 350) in the established conversation, timed one by one (their spacing is no multiple of
# the relay poll step, so they meet the peer's poll at different moments).
later=6
node -e 'const fs = require("fs");
  const later = Array.from({ length: Number(process.argv[4]) }, (_, i) => `later-${i}-` + "\u{1F600}".repeat(254));
  fs.writeFileSync(process.argv[1], JSON.stringify({ openTo: "bob", text: process.argv[2], picture: process.argv[3], publicPicture: true,
    laterTexts: later, laterSpacingMs: 1700 }))' \
  "$work/alice.json" "$text" "$(winpath "$work/picture.png")" "$later"

# The server announces end-to-end encrypted text transport for private chats.
control /__control/private-media/capabilities '{"encryptedTextTransport":true}' >/dev/null
client bob "$work/bob.log" --room-snapshot "$(winpath "$work/bob1.png")" --snap-delay 45000
bob=$last_pid
check "bob's room is painted" wait_for "$work/bob.log" ' painted [0-9]+' 90
IVRA_PM_TEST=$(winpath "$work/alice.json") client alice "$work/alice.log" --room-snapshot "$(winpath "$work/alice.png")" --snap-delay 90000
alice=$last_pid
check "alice's room is painted" wait_for "$work/alice.log" ' painted [0-9]+' 90
# A member (not a guest) may send pictures.
control /__control/room/member '{"roomKey":"lobby-cafe","user":"alice","role":"member"}' >/dev/null
check "alice registered with the relay" wait_for "$work/alice.log" ' pm registered' 30
check "bob registered with the relay" wait_for "$work/bob.log" ' pm registered' 30
check "alice opens a private tab to bob" wait_for "$work/alice.log" ' tab open ' 30
check "alice's context is established" wait_for "$work/alice.log" ' pm established ' 30
check "bob's context is established" wait_for "$work/bob.log" ' pm established ' 30
code_a=$(code_of "$work/alice.log")
code_b=$(code_of "$work/bob.log")
echo "security codes: alice '$code_a', bob '$code_b'"
check "both show the same security code" test -n "$code_a" -a "$code_a" = "$code_b"
check "the code is unconfirmed until the user confirms it" grep -q ' pm established .* unconfirmed$' "$work/alice.log"
check "alice's text was appended" wait_for "$work/alice.log" ' pm sent text .* ok' 30
check "bob reads alice's Arabic text" wait_for "$work/bob.log" " pm row [^ ]+ peer text $text\$" 30
check "alice's private picture was appended" wait_for "$work/alice.log" ' picture encrypted sent ' 30
check "bob sees alice's private picture" wait_for "$work/bob.log" ' pm row [^ ]+ peer picture 40x30' 30
check "alice's public picture was uploaded" wait_for "$work/alice.log" ' picture sent$' 30
check "bob fetched and shows the public picture" \
  wait_for "$work/bob.log" ' picture /api/v1/room/image/[0-9a-f-]{36} 40x30 rows 1$' 30
check "alice shows her own public picture" \
  wait_for "$work/alice.log" ' picture /api/v1/room/image/[0-9a-f-]{36} 40x30 rows 1$' 30
check "bob's tab opened for the incoming conversation" grep -q ' tab open ' "$work/bob.log"
check "alice sent the 1 KiB texts" wait_for "$work/alice.log" " pm sent later text $((later - 1)) [^ ]+ ok" 60
check "bob reads every 1 KiB text" wait_for "$work/bob.log" " pm row [^ ]+ peer text later-$((later - 1))-(😀){254}\$" 30
check "no 1 KiB text is missing at bob" test "$(grep -cE ' pm row [^ ]+ peer text later-[0-9]-(😀){254}$' "$work/bob.log")" -eq "$later"

# The relay's stored log: no plaintext, neither raw nor in Base64.
node -e '
  const [url, text, pic] = process.argv.slice(1);
  const png = require("fs").readFileSync(pic);
  fetch(url).then((r) => r.json()).then((j) => {
    const dump = JSON.stringify(j);
    if (!j.entries.some((e) => e.kind === "application")) process.exit(2);
    const needles = [text, Buffer.from(text).toString("base64"), png.toString("base64").slice(0, 24)];
    if (needles.some((n) => dump.includes(n))) process.exit(3);
    for (const e of j.entries) {
      const bytes = Buffer.from(e.packet, "base64");
      if (bytes.includes(Buffer.from(text)) || bytes.includes(png.subarray(0, 16))) process.exit(4);
    }
  }).catch(() => process.exit(1));' "$server/__control/private-relay/log" "$text" "$work/picture.png"
check "the relay's stored log holds only ciphertext" test $? -eq 0
# What the relay was sent (the stand-in's request log of the relay's paths): no plaintext either.
node -e '
  const [url, text, pic] = process.argv.slice(1);
  const png = require("fs").readFileSync(pic);
  fetch(url).then((r) => r.json()).then((j) => {
    const relay = j.requests.filter((r) => r.path.startsWith("/api/v1/room/private-media/e2ee/"));
    if (!relay.some((r) => r.path.endsWith("/append"))) process.exit(2);
    const dump = JSON.stringify(relay);
    const needles = [text, Buffer.from(text).toString("base64"), Buffer.from(text).toString("hex"),
      png.toString("base64").slice(0, 24), png.subarray(0, 64).toString("hex")];
    process.exit(needles.some((n) => dump.includes(n)) ? 3 : 0);
  }).catch(() => process.exit(1));' "$server/__control/requests" "$text" "$work/picture.png"
check "the relay's logged traffic holds only ciphertext" test $? -eq 0

# bob's program ends with his snapshot and starts again with the same data folder.
wait "$bob"
check "bob's first program ends normally" test $? -eq 0
sent_before=$(grep -c ' pm sent text .* ok' "$work/alice.log")
client bob "$work/bob2.log" --room-snapshot "$(winpath "$work/bob2.png")" --snap-delay 30000
bob=$last_pid
check "bob's restarted room is painted" wait_for "$work/bob2.log" ' painted [0-9]+' 90
check "the restarted bob establishes a new context" wait_for "$work/bob2.log" ' pm established ' 40
check "alice sends again in the resumed conversation" bash -c "
  for i in \$(seq 1 150); do [ \$(grep -c ' pm sent text .* ok' '$work/alice.log') -gt $sent_before ] && exit 0; sleep 0.2; done; exit 1"
check "the restarted bob reads alice's text" wait_for "$work/bob2.log" " pm row [^ ]+ peer text $text\$" 30
wait "$bob"
check "bob's second program ends normally" test $? -eq 0
kill "$alice" 2>/dev/null
wait "$alice" 2>/dev/null

node -e 'const fs = require("fs");
  const ticks = (f, re) => fs.readFileSync(f, "utf8").split("\n").filter((l) => re.test(l)).map((l) => Number(l.split(" ")[0]));
  const a = process.argv[1], b = process.argv[2];
  const open = ticks(a, / tab open /)[0], est = ticks(a, / pm established /)[0];
  console.log(`BENCH private tab opened -> context established ${est - open} ms (poll steps of 1200 ms included)`);
  const sent = ticks(a, / pm sent text .* ok/)[0], shown = ticks(b, / pm row [^ ]+ peer text /)[0];
  console.log(`BENCH text appended -> shown at the peer ${shown - sent} ms (one poll step of 1200 ms included)`);
  const lat = [];
  for (let i = 0; ; ++i) {
    const s = ticks(a, new RegExp(` pm sent later text ${i} [^ ]+ ok`))[0], r = ticks(b, new RegExp(` pm row [^ ]+ peer text later-${i}-`))[0];
    if (s === undefined || r === undefined) break;
    lat.push(r - s);
  }
  if (lat.length) {
    const sorted = [...lat].sort((x, y) => x - y);
    const max = sorted[sorted.length - 1];
    console.log(`BENCH 1 KiB text appended -> shown at the peer, established conversation: ${lat.join(" ")} ms; median ${sorted[Math.floor(sorted.length / 2)]}, max ${max} (goal <= one poll step 1200 + 50 ms: ${max <= 1250 ? "met" : "missed"})`);
  }
  const pic = ticks(a, / picture encrypted sent /)[0], picShown = ticks(b, / pm row [^ ]+ peer picture /)[0];
  console.log(`BENCH picture appended -> shown at the peer ${picShown - pic} ms`);' \
  "$work/alice.log" "$work/bob.log" 2>/dev/null

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
