#!/usr/bin/env bash
# The two programs of run-cam-glass-bench.sh (run inside devserver/tools/with-devserver.sh --wine
# --media). Usage: cam_glass_wine.sh PROGRAM OUT_DIR
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" cam-glass
program=$1
out=$2
seconds=${IVRA_BENCH_SECONDS:-60}
client() { # NAME [VAR=value...]
  local name=$1; shift
  mkdir -p "$work/data-$name"
  env IVRA_DATA_DIR="$(winpath "$work/data-$name")" IVRA_ROOM_LOG="$(winpath "$out/$name.room.log")" \
    IVRA_CAM_LOG="$(winpath "$out/$name.cam.log")" IVRA_CAM_TEST=1 IVRA_CAM_STAMP=1 IVRA_TEST_TIMEOUT=$((seconds + 240)) "$@" \
    "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user "$name" &
  pids+=($!)
}
need() { # what FILE REGEX SECONDS
  wait_for "$2" "$3" "$4" && return 0
  echo "cam-glass: $1 did not happen (see $2)" >&2
  exit 1
}
client alice IVRA_CAM_AUTO_OPEN=1 IVRA_CAM_ACCEPT_ALL=1
need "alice's camera going live" "$out/alice.cam.log" 'sent video frame #1 ' 120
client bob IVRA_CAM_AUTO_VIEW=alice
need "bob's first stamped picture" "$out/bob.cam.log" 'stamp shown #' 120
sleep 5  # the first key frame and the viewer's start are not part of the measure
a0=$(stat -c %s "$out/alice.cam.log") b0=$(stat -c %s "$out/bob.cam.log")
# alice's Linux process, for its CPU time as the system counts it.
apid=$(for p in $(pgrep -x 'Ivra.exe'); do
  tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -q '^IVRA_CAM_AUTO_OPEN=1$' && { echo "$p"; break; }
done)
ticks() { [ -n "$apid" ] && awk '{ print $14 + $15 }' "/proc/$apid/stat" 2>/dev/null || echo ""; }
t0=$(ticks)
sleep "$seconds"
t1=$(ticks)
a1=$(stat -c %s "$out/alice.cam.log") b1=$(stat -c %s "$out/bob.cam.log")
node "$ROOT/webcam/bench/cam_glass_report.mjs" "$out/alice.cam.log" "$a0" "$a1" "$out/bob.cam.log" "$b0" "$b1" \
  "$seconds" "${t0:-}" "${t1:-}" "$(getconf CLK_TCK)"
