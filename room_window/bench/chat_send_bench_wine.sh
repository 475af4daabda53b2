#!/usr/bin/env bash
# The clients of run-chat-send-bench.sh (run inside devserver/tools/with-devserver.sh --wine).
# Usage: chat_send_bench_wine.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" chat-send-bench
program=$1
count=20
client() { # NAME LOG [env assignments via env]
  local name=$1 log=$2; shift 2
  mkdir -p "$work/data-$name"
  env "$@" IVRA_DATA_DIR="$(winpath "$work/data-$name")" IVRA_ROOM_LOG="$(winpath "$log")" \
    "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user "$name" &
  pids+=($!)
}
{
  echo "waitfile $(winpath "$work/go")"
  for i in $(seq 1 $count); do
    echo "type bench $i"
    echo "send"
    echo "wait 400"
  done
} > "$work/alice.script"

client bob "$work/bob.log"
client carol "$work/carol.log" IVRA_WEBVIEW_RUNTIME="$(winpath "$work/no-browser")"
client alice "$work/alice.log" IVRA_TEST_CHAT_SCRIPT="$(winpath "$work/alice.script")"
for who in alice bob carol; do
  wait_for "$work/$who.log" ' painted [0-9]+' 90 || { echo "FAIL $who's room did not open"; exit 1; }
done
wait_for "$work/bob.log" ' chat-mode browser' 60 || echo "note: bob's chat is not in browser mode"
sleep 3
touch "$work/go"
wait_for "$work/bob.log" " row 0 alice: bench $count\$" 60 || echo "note: bob did not get every row"
wait_for "$work/carol.log" " row 0 alice: bench $count\$" 30 || echo "note: carol did not get every row"

node - "$work/alice.log" "$work/bob.log" "$work/carol.log" <<'JS'
const fs = require('fs');
const [aliceLog, ...others] = process.argv.slice(2);
const lines = (f) => fs.readFileSync(f, 'utf8').split('\n').filter(Boolean);
const sent = lines(aliceLog).filter((l) => / script send$/.test(l)).map((l) => Number(l.split(' ')[0]));
const median = (v) => { const s = [...v].sort((a, b) => a - b); return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN; };
for (const [name, file] of [['browser mode (bob)', others[0]], ['native mode (carol)', others[1]]]) {
  const got = new Map();
  for (const l of lines(file)) {
    const m = / row 0 alice: bench (\d+)$/.exec(l);
    if (m && !got.has(Number(m[1]))) got.set(Number(m[1]), Number(l.split(' ')[0]));
  }
  const lat = [];
  sent.forEach((t, i) => { if (got.has(i + 1)) lat.push(got.get(i + 1) - t); });
  const med = median(lat);
  console.log(`BENCH chat_send_to_screen ${name}: median ${med} ms, max ${Math.max(...lat)} ms, ` +
    `${lat.length} of ${sent.length} rows; goal 150 ms, ratio ${(med / 150).toFixed(2)}`);
}
JS
