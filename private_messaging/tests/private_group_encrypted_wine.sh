#!/usr/bin/env bash
# A private group with end-to-end encrypted transport (run inside devserver/tools/with-devserver.sh
# --wine): three Ivra.exe (ana, ben, cem) and dan, a member that is a script with an engine of the
# encryption library (mls_member.mjs over e2ee_pipe.exe), share the group the stand-in makes. The
# four establish one MLS conversation; ana's text and picture and ben's text reach both others, and
# so does the voice note dan records; the relay stored only ciphertext.
# Usage: private_group_encrypted_wine.sh PROGRAM PIPE_EXE
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" group-mls
program=$1
pipe=$2
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null;
  [ -n "${IVRA_ARTIFACT_DIR:-}" ] && mkdir -p "$IVRA_ARTIFACT_DIR/private_group_encrypted" && cp "$work"/*.log "$IVRA_ARTIFACT_DIR/private_group_encrypted/" 2>/dev/null
  rm -rf "$work"' EXIT
sid() { call GET '/__control/room?roomKey=lobby-cafe' | json "sessions.find((s)=>s.username===\"$1\"&&!s.ended).sessionId"; }

python3 "$ROOT/private_messaging/tests/make_test_png.py" "$work/picture.png"
text_a='رسالة آنا إلى المجموعة'
text_b="ben's words for the group"
node -e 'const fs = require("fs"); const [w, a, b, pic] = process.argv.slice(1);
  fs.writeFileSync(w + "/ana.json", JSON.stringify({ groupText: a, groupPicture: pic }));
  fs.writeFileSync(w + "/ben.json", JSON.stringify({ groupText: b }));
  fs.writeFileSync(w + "/cem.json", "{}");' "$work" "$text_a" "$text_b" "$(winpath "$work/picture.png")"

control /__control/private-media/capabilities '{"encryptedTextTransport":true}' >/dev/null
for n in ana ben cem; do
  mkdir -p "$work/data-$n"
  IVRA_PM_TEST=$(winpath "$work/$n.json") IVRA_DATA_DIR=$(winpath "$work/data-$n") IVRA_ROOM_LOG=$(winpath "$work/$n.log") \
    "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user "$n" &
  pids+=($!)
done
node "$ROOT/private_messaging/tests/mls_member.mjs" "$server" lobby-cafe dan "$pipe" "$work/dan.log" "$work/send-note" &
pids+=($!)
for n in ana ben cem; do check "$n's room is painted" wait_for "$work/$n.log" ' painted [0-9]+' 90; done
check "dan, the script, is registered with the relay" wait_for "$work/dan.log" ' registered$' 60
# A member (not a guest) may send pictures.
control /__control/room/member '{"roomKey":"lobby-cafe","user":"ana","role":"member"}' >/dev/null
ana=$(sid ana) ben=$(sid ben) cem=$(sid cem) dan=$(sid dan)
group=$(control /__control/private-media/group-create "{\"owner\":\"$ana\",\"members\":[\"$ben\",\"$cem\",\"$dan\"]}" | json groupId)
check "the stand-in made the group" test -n "$group"
for n in ana ben cem; do
  check "$n's group conversation is established" wait_for "$work/$n.log" " pm established group:$group " 90
done
check "dan joined it" wait_for "$work/dan.log" " joined " 30
check "ana's text was sent" wait_for "$work/ana.log" " pm sent text group:$group ok" 60
check "ben's text was sent" wait_for "$work/ben.log" " pm sent text group:$group ok" 60
for n in ben cem; do check "$n reads ana's Arabic text" wait_for "$work/$n.log" " pm row group:$group peer text $text_a\$" 40; done
for n in ana cem; do check "$n reads ben's text" wait_for "$work/$n.log" " pm row group:$group peer text $text_b\$" 40; done
for n in ben cem; do check "$n sees ana's picture" wait_for "$work/$n.log" " pm row group:$group peer picture 40x30" 60; done
touch "$work/send-note"
check "dan sent a voice note" wait_for "$work/dan.log" ' note sent ' 30
for n in ana ben cem; do
  check "$n has dan's voice note" wait_for "$work/$n.log" " pm row group:$group peer text Voice message from dan" 40
done
check "the relay stored only ciphertext" node -e '
  const [url, a, b] = process.argv.slice(1);
  fetch(url).then((r) => r.json()).then((j) => {
    const dump = JSON.stringify(j);
    const needles = [a, b, Buffer.from(a).toString("base64"), Buffer.from(b).toString("hex")];
    process.exit(j.entries.length > 0 && !needles.some((n) => dump.includes(n)) ? 0 : 1);
  }).catch(() => process.exit(1));' "$server/__control/private-relay/log" "$text_a" "$text_b"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
