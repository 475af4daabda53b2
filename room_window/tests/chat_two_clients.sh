#!/usr/bin/env bash
# Two Ivra.exe under Wine in one room of the stand-in (run inside devserver/tools/with-devserver.sh
# --wine), each with its room test log: alice types (bob sees her typing mark), alice sends Arabic,
# English, mixed and emoji text (bob's view gets them in order), bob types back (alice sees his
# mark and his row), a moderator clears the chat (both see it), bob pauses and sees the held count,
# then the rows when he resumes. A member writes to bob privately: the tab opens unread and blinks;
# bob goes to it with Ctrl+Tab and back, opens a private chat with alice and closes both tabs, the
# screen-capture protection going on at each private tab and off only after the public rows showed
# again. Their chat views run in browser mode; a third member's browser cannot start, so her view
# falls back to native. A busy conversation is pictured in both modes in English and Arabic, with a
# picture row: chat_{browser,native}_{en,ar}.png; bob's private tab: chat_private_en.png.
# Usage: chat_two_clients.sh PROGRAM ARTIFACT_DIR
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" chat-two
program=$1
artifacts=${2:-${IVRA_ARTIFACT_DIR:-/tmp}}
mkdir -p "$artifacts"
say() { # who text [extra json members]
  control /__control/room/say "{\"roomKey\":\"lobby-cafe\",\"from\":\"$1\",\"text\":$(node -e 'process.stdout.write(JSON.stringify(process.argv[1]))' "$2")${3:+,$3}}" >/dev/null
}
client() { # NAME LOG [args...]
  local name=$1 log=$2; shift 2
  mkdir -p "$work/data-$name"
  IVRA_DATA_DIR=$(winpath "$work/data-$name") IVRA_ROOM_LOG=$(winpath "$log") \
    "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user "$name" "$@" &
  pids+=($!)
  last_pid=$!
}
# rows_in_order FILE TEXT...: the texts appear as rows of the file in this order
rows_in_order() {
  local file=$1; shift
  node -e 'const fs = require("fs"); const [f, ...want] = process.argv.slice(1);
    const rows = fs.readFileSync(f, "utf8").split("\n").filter((l) => / row 0 /.test(l));
    let i = 0; for (const r of rows) if (i < want.length && r.endsWith(": " + want[i])) i++;
    process.exit(i === want.length ? 0 : 1);' "$file" "$@"
}

# capture_is FILE REGEX STATE: the capture protection the log last said (on or off) as of the first
# line that matches REGEX is STATE.
capture_is() {
  node -e 'const fs = require("fs"); const [f, re, want] = process.argv.slice(1);
    let state = "off";
    for (const l of fs.readFileSync(f, "utf8").split("\n")) {
      const m = / capture (on|off)$/.exec(l);
      if (m) state = m[1];
      if (new RegExp(re).test(l)) process.exit(state === want ? 0 : 1);
    }
    process.exit(1);' "$1" "$2" "$3"
}
# wait_for_count FILE REGEX N SECONDS: true once N lines of the file match.
wait_for_count() {
  local deadline=$((SECONDS + $4))
  while [ $SECONDS -lt $deadline ]; do
    [ "$(grep -Ec "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
    sleep 0.2
  done
  return 1
}

# send_picture NAME FILE: NAME logs in, is made a member (guests may not send pictures) and sends
# the PNG to the room's chat.
send_picture() {
  local in sid token
  in=$(call POST /api/v1/room/login "{\"username\":\"$1\",\"roomKey\":\"lobby-cafe\",\"clientId\":\"0123456789abcdef0123456789abcdef\",\"mode\":0,\"avatar\":5}")
  sid=$(echo "$in" | json sessionId)
  token=$(echo "$in" | json privateMediaAuthToken)
  [ -n "$sid" ] || return 1
  control /__control/room/member "{\"roomKey\":\"lobby-cafe\",\"user\":\"$sid\",\"role\":\"member\"}" >/dev/null
  node -e 'const [u, sid, token, f] = process.argv.slice(1);
    fetch(u, { method: "POST", headers: { "content-type": "image/png", "x-ivra-session-id": sid, "x-ivra-private-token": token },
      body: require("fs").readFileSync(f) }).then((r) => r.json()).then((j) => process.exit(j.ok ? 0 : 1))
      .catch(() => process.exit(1));' "$server/api/v1/room/image" "$sid" "$token" "$2"
}
# A small landscape for the picture rows.
/usr/bin/python3 - "$work/landscape.png" <<'PY'
import sys
from PIL import Image, ImageDraw
w, h = 480, 320
img = Image.new("RGB", (w, h))
d = ImageDraw.Draw(img)
for y in range(h):
    t = y / h
    d.line([(0, y), (w, y)], fill=(int(250 - 90 * t), int(170 - 60 * t), int(90 + 120 * t)))
d.ellipse([300, 60, 380, 140], fill=(255, 226, 120))
d.polygon([(0, 250), (120, 170), (260, 240), (380, 180), (480, 230), (480, 320), (0, 320)], fill=(46, 110, 80))
d.polygon([(0, 290), (160, 240), (330, 300), (480, 270), (480, 320), (0, 320)], fill=(30, 80, 60))
img.save(sys.argv[1])
PY

ar='مرحبا بكم في المقهى'
en='Hello everyone, good evening'
mixed='أهلاً Sam، see you at 9 مساءً'
emoji='Great news [e19] :5. 😄'

control /__control/room/populate '{"roomKey":"lobby-cafe","count":6}' >/dev/null
control /__control/room/join '{"roomKey":"lobby-cafe","username":"Hana","role":"master","color":"#8A2BE2"}' >/dev/null

cat > "$work/alice.script" <<SCRIPT
wait 2500
type hello there
wait 2500
send
wait 800
type $ar
send
wait 600
type $en
send
wait 600
type $mixed
send
wait 600
type $emoji
send
SCRIPT
cat > "$work/bob.script" <<SCRIPT
waitfile $(winpath "$work/go-type")
type Bob says hi back
wait 2500
send
waitfile $(winpath "$work/go-pause")
pause
waitfile $(winpath "$work/go-resume")
resume
waitfile $(winpath "$work/go-private")
cycle
wait 2500
snap $(winpath "$artifacts/chat_private_en.png")
cycle
wait 2500
private Yusuf
wait 2500
public
wait 2500
close Yusuf
close Omar
waitfile $(winpath "$work/go-end")
quit
SCRIPT
# Bob's script ends his run (a fixed snapshot time would end it too early on a loaded machine).
IVRA_TEST_CHAT_SCRIPT=$(winpath "$work/bob.script") client bob "$work/bob.log"
bob=$last_pid
check "bob's room is painted" wait_for "$work/bob.log" ' painted [0-9]+' 60
check "bob's chat runs in browser mode" wait_for "$work/bob.log" ' chat-mode browser' 60
IVRA_WEBVIEW_RUNTIME=$(winpath "$work/no-browser") client carol "$work/carol.log" \
  --room-snapshot "$(winpath "$artifacts/chat_native_en.png")" --snap-delay 45000
carol=$last_pid
IVRA_TEST_CHAT_SCRIPT=$(winpath "$work/alice.script") client alice "$work/alice.log" \
  --room-snapshot "$(winpath "$artifacts/chat_browser_en.png")" --snap-delay 45000
alice=$last_pid
check "alice's room is painted" wait_for "$work/alice.log" ' painted [0-9]+' 60
check "alice's chat runs in browser mode" wait_for "$work/alice.log" ' chat-mode browser' 60
check "bob sees alice typing" wait_for "$work/bob.log" ' typing( [^ ]+)* alice' 20
check "bob gets alice's Arabic, English, mixed and emoji rows" wait_for "$work/bob.log" " row 0 alice: Great news" 30
check "in the order they were sent" rows_in_order "$work/bob.log" "hello there" "$ar" "$en" "$mixed" "Great news :19. :5. 😄"
check "alice sees her own rows" rows_in_order "$work/alice.log" "hello there" "$ar" "$en"
check "the typing mark ends with the message" wait_for "$work/bob.log" ' typing$' 10
touch "$work/go-type"
check "alice sees bob typing" wait_for "$work/alice.log" ' typing( [^ ]+)* bob' 20
check "alice gets bob's row" wait_for "$work/alice.log" ' row 0 bob: Bob says hi back' 20
check "and her typing mark of him ends with it" wait_for "$work/alice.log" ' typing$' 10

# A busy conversation around them for alice's picture: colours, bold, links, emoji, a broadcast.
say Hana 'Welcome to the cafe! ^b^Rules^B^: be kind. [e1] [e2]' '"textColor":"#1F34F1","textBold":true'
say Omar 'صباح الخير يا جماعة [e12] كيف حالكم؟' '"textColor":"#008029"'
say Yusuf 'Menu of the day: https://example.org/menu (fresh bread).'
say Hana 'Tonight at 9: live music' '"serverBroadcast":true'
say Omar '^i^Anyone up for chess?^I^ :20.'
check "a member sends a picture to the busy conversation" send_picture Lina "$work/landscape.png"
check "bob's chat shows the picture row" wait_for "$work/bob.log" ' row 4 Lina' 20
check "alice's program ends after her picture" wait "$alice"
check "chat_browser_en.png was written" test -s "$artifacts/chat_browser_en.png"
wait "$carol"
check "carol's chat falls back to native without a browser" grep -q ' chat-mode native' "$work/carol.log"
check "and never switches to the page" bash -c "! grep -q 'chat-mode browser' '$work/carol.log'"
check "carol gets the rows in her native view" rows_in_order "$work/carol.log" "$ar" "$en" "$mixed"
check "chat_native_en.png was written" test -s "$artifacts/chat_native_en.png"

# A moderator clears the chat: bob's rows go.
control /__control/room/clear-text '{"roomKey":"lobby-cafe","by":"Hana"}' >/dev/null
check "bob's chat is cleared" wait_for "$work/bob.log" ' cleared' 15

# Bob pauses: rows are held and counted, then shown in order when he resumes.
touch "$work/go-pause"
check "bob's chat is paused" wait_for "$work/bob.log" ' held 0' 15
say Omar 'held one'
say Yusuf 'held two ^b^bold^B^'
say Hana 'held three [e7]'
check "bob's banner counts three held rows" wait_for "$work/bob.log" ' held 3' 15
check "held rows are not shown while paused" bash -c "! grep -q ' row 0 Omar: held one' '$work/bob.log'"
touch "$work/go-resume"
check "bob's chat resumes" wait_for "$work/bob.log" ' resumed' 15
check "the held rows follow in order" bash -c "sleep 1; sed -n '/ held 3/,\$p' '$work/bob.log' | grep -q 'row 0 Omar: held one'"
check "in order" rows_in_order "$work/bob.log" "held one" "held two bold" "held three :7."

# A member writes to bob privately while the public conversation is on his screen.
bobid=$(call GET "/__control/room?roomKey=lobby-cafe" | json 'members.find((m) => m.username === "bob").id')
omarid=$(call GET "/__control/room?roomKey=lobby-cafe" | json 'members.find((m) => m.username === "Omar").id')
yusufid=$(call GET "/__control/room?roomKey=lobby-cafe" | json 'members.find((m) => m.username === "Yusuf").id')
control /__control/room/say "{\"roomKey\":\"lobby-cafe\",\"from\":\"Omar\",\"toUserId\":\"$bobid\",\"text\":\"psst, bob\"}" >/dev/null
check "the private row opens Omar's tab for bob" wait_for "$work/bob.log" " private $omarid Omar: psst, bob" 20
check "the tab is marked unread" grep -q " tab unread $omarid" "$work/bob.log"
check "and blinks" grep -q ' blink start' "$work/bob.log"
check "the public conversation stays on screen" bash -c "! grep -q ' tab select $omarid' '$work/bob.log'"
touch "$work/go-private"
check "Ctrl+Tab selects Omar's tab" wait_for "$work/bob.log" " tab select $omarid" 20
check "the private tab protects the window from capture" capture_is "$work/bob.log" " tab select $omarid" on
check "bob's private tab is pictured" wait_for "$work/bob.log" ' script snap' 20
check "Ctrl+Tab wraps back to the public conversation" wait_for "$work/bob.log" ' tab select public' 20
check "the protection stays while the switch is shown" capture_is "$work/bob.log" ' tab select public' on
check "and ends once the public rows are shown" wait_for "$work/bob.log" ' capture off' 20
check "bob opens a private chat with Yusuf" wait_for "$work/bob.log" " tab select $yusufid" 20
check "its tab is protected again" capture_is "$work/bob.log" " tab select $yusufid" on
check "bob goes back to the public conversation" wait_for_count "$work/bob.log" ' capture off' 2 20
check "bob closes both tabs" wait_for "$work/bob.log" " tab close $omarid" 30
check "Yusuf's tab is closed too" grep -q " tab close $yusufid" "$work/bob.log"
check "the protection is off at the end" capture_is "$work/bob.log" " tab close $omarid" off
check "chat_private_en.png was written" test -s "$artifacts/chat_private_en.png"
touch "$work/go-end"
check "bob's run ends" wait "$bob"

# The Arabic pictures: two guests in the Arabic UI while the room talks, one in each mode.
arabic_guest() { # NAME LOG PICTURE
  mkdir -p "$work/data-$1"
  IVRA_DATA_DIR=$(winpath "$work/data-$1") IVRA_ROOM_LOG=$(winpath "$2") \
    "$ROOT/tools/wine-run.sh" "$program" --server "$server" --lang ar \
    --room lobby-cafe --user "$1" --room-snapshot "$(winpath "$3")" --snap-delay 16000 &
  pids+=($!)
  last_pid=$!
}
IVRA_WEBVIEW_RUNTIME=$(winpath "$work/no-browser") arabic_guest "زائر" "$work/arabic-native.log" "$artifacts/chat_native_ar.png"
arabic_native=$last_pid
arabic_guest "ضيف" "$work/arabic.log" "$artifacts/chat_browser_ar.png"
arabic=$last_pid
check "the Arabic room is painted" wait_for "$work/arabic.log" ' painted [0-9]+' 60
check "the Arabic chat runs in browser mode" wait_for "$work/arabic.log" ' chat-mode browser' 60
say Omar 'مساء الخير [e19] أهلاً بالضيف الجديد' '"textColor":"#C80000"'
say Hana 'نرحب بكم في المقهى ^b^قواعد^B^: الاحترام أولاً [e3] [e4]' '"textBold":true'
say Yusuf 'Good evening! مرحبا :12. 😄'
say Hana 'أمسية موسيقية الساعة 9' '"serverBroadcast":true'
say Omar 'شكراً https://example.org/ar'
check "a member sends a picture to the Arabic room" send_picture Rania "$work/landscape.png"
wait "$arabic"
check "the Arabic room run ends normally" test $? -eq 0
check "chat_browser_ar.png was written" test -s "$artifacts/chat_browser_ar.png"
wait "$arabic_native"
check "the other Arabic chat falls back to native" grep -q ' chat-mode native' "$work/arabic-native.log"
check "chat_native_ar.png was written" test -s "$artifacts/chat_native_ar.png"

for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
