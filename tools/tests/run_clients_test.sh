#!/usr/bin/env bash
# The run command with three programs, in its default state: it says where the stand-in listens
# (reachable from outside its network namespace as it says), which test devices it uses and that
# private chats are offered; the three programs, each with its own data folder and name, reach
# lobby-cafe together, a private chat between two of them goes through the encrypted transport
# the run offers by default, the run's cameras go encrypted and reach a watcher once their private
# conversation is established (no code is confirmed), and the run ends when the last program has ended.
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:?}
out=${IVRA_ARTIFACT_DIR:?}/run_clients
rm -rf "$out"
mkdir -p "$out"
winpath() { echo "Z:$(readlink -m "$1" | tr / '\\')"; }
passed=0 failed=0
check() { # name command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "PASS $name"; passed=$((passed + 1)); else echo "FAIL $name"; failed=$((failed + 1)); fi
}
# Every program opens a private tab to guest2 and sends this text once it is ready (guest2 itself
# has no tab to open). Every program opens its camera, and guest1 and guest3 watch guest2's. guest3
# never joins a private conversation, so none of its conversations is established and it is never
# given the camera's key.
text="hello from the run"
for k in 1 2 3; do
  node -e 'require("fs").writeFileSync(process.argv[1], JSON.stringify({ openTo: "guest2", text: process.argv[2],
      neverJoin: process.argv[3] === "3" }))' "$out/pm$k.json" "$text" "$k"
done

cd "$ROOT"
: >"$out/run.log"
IVRA_RUN_SKIP_BUILD=1 IVRA_RUN_TIMEOUT=200 IVRA_RUN_WINEPREFIX="$ROOT/build/wineprefix-runclients" \
  IVRA_DATA_DIR="$(winpath "$out")\\data{n}" IVRA_ROOM_LOG="$(winpath "$out")\\room{n}.log" IVRA_PM_TEST="$(winpath "$out")\\pm{n}.json" \
  IVRA_CAM_LOG="$(winpath "$out")\\cam{n}.log" IVRA_CAM_AUTO_OPEN=1 IVRA_CAM_ACCEPT_ALL=1 IVRA_CAM_AUTO_VIEW=guest2 \
  tools/run.sh --clients 3 --room lobby-cafe --user 'guest{n}' --room-snapshot "$(winpath "$out")\\room{n}.png" --snap-delay 60000 \
  >"$out/run.log" 2>&1 &
run=$!

# The stand-in's address as the run prints it, and the way into its network namespace.
address='' ns=()
for _ in $(seq 1 300); do
  address=$(sed -n 's/^Stand-in server: \(http:[^ ]*\) (pid \([0-9]*\))$/\1 \2/p' "$out/run.log" | head -1)
  [ -n "$address" ] && break
  sleep 0.2
done
server=${address% *}
pid=${address#* }
check "the run prints the stand-in's address" test -n "$address"
# A run that did not get this far would be stopped by the test's time limit before the output
# at the end is printed: show what it printed so far now.
if [ -z "$address" ]; then echo "--- run output so far"; tail -40 "$out/run.log"; fi
if grep -q "nsenter -t $pid -n" "$out/run.log"; then ns=(nsenter -t "$pid" -n); fi
get() { "${ns[@]}" node -e 'fetch(process.argv[1]).then((r) => r.text()).then((t) => process.stdout.write(t)).catch(() => process.exit(1))' "$server$1"; }
answers() { get /api/v1/rooms | grep -q lobby-cafe; }
offered() { get /__control/private-media | grep -q '"encryptedTextTransport":true'; }
check "the stand-in answers at the printed address" answers
check "the run says which test devices stand in" grep -q '^Microphone: a test tone' "$out/run.log"
check "and how to use real ones" grep -q 'IVRA_VOICE_TEST=0 IVRA_CAM_TEST=0 tools/run.sh' "$out/run.log"
check "private chats are offered by default" offered

# The three programs in one room, each under its own name.
together() {
  for _ in $(seq 1 450); do
    local room
    room=$(get '/__control/room?roomKey=lobby-cafe')
    if node -e 'const r = JSON.parse(process.argv[1]);
        const live = r.sessions.filter((s) => !s.ended).map((s) => s.username);
        process.exit(["guest1", "guest2", "guest3"].every((n) => live.includes(n)) ? 0 : 1)' "$room" 2>/dev/null; then
      return 0
    fi
    sleep 0.2
  done
  return 1
}
check "three programs are in lobby-cafe as guest1, guest2 and guest3" together
wait_for() { # file regex seconds
  local deadline=$((SECONDS + $3))
  while [ $SECONDS -lt $deadline ]; do grep -Eq "$2" "$1" 2>/dev/null && return 0; sleep 0.2; done
  return 1
}
check "guest1's private text reaches guest2 encrypted" wait_for "$out/room2.log" " pm row [^ ]+ peer text $text\$" 60
# The run's camera: encrypted, its key to the watcher with an established conversation only.
check "guest2 publishes its camera, encrypted" wait_for "$out/cam2.log" 'camera: publish ready' 90
check "guest1 sees guest2's picture, decrypted" wait_for "$out/cam1.log" 'viewer picture #1 320x240 sum=[0-9]+ encrypted' 90
check "guest3 is accepted as a watcher" wait_for "$out/cam3.log" 'viewer result accepted' 30
guest3=$(get '/__control/room?roomKey=lobby-cafe' |
  node -e 'let s = ""; process.stdin.on("data", (d) => s += d).on("end", () =>
    process.stdout.write(String(JSON.parse(s).sessions.find((x) => x.username === "guest3" && !x.ended)?.sessionId || "")))')
check "guest2 grants its key to guest1 only" bash -c "[ -n '$guest3' ] && grep -q 'grant camera key to ' '$out/cam2.log' &&
  ! grep -q 'grant camera key to $guest3' '$out/cam2.log'"
check "guest3, whose conversation never completes, never decrypts a picture" bash -c "! grep -q 'viewer picture' '$out/cam3.log'"
check "each program has its own data folder" test -s "$out/data1/ivra.cfg" -a -s "$out/data2/ivra.cfg" -a -s "$out/data3/ivra.cfg"

wait "$run"
rc=$?
check "the run ends normally after its programs" test "$rc" = 0
for k in 1 2 3; do check "program $k pictured its room" test -s "$out/room$k.png"; done
if [ "$failed" -gt 0 ]; then echo "--- run output"; tail -20 "$out/run.log"; fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
