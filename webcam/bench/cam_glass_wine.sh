#!/usr/bin/env bash
# The programs of run-cam-glass-bench.sh (run inside devserver/tools/with-devserver.sh --wine
# --media): for each mode, a publisher with the synthetic camera and a viewer in the same room,
# measured over IVRA_BENCH_SECONDS (60) once the first stamped picture was painted. Encrypted, the
# viewer's program has a camera of its own, and during the window a third program starts that
# watches it and publishes a camera the viewer watches too: the viewer receives that camera's key,
# then removes the third program from its own audience, which derives its camera's next revision.
# Usage: cam_glass_wine.sh PROGRAM OUT_DIR [plain] [encrypted]   (both modes by default)
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" cam-glass
program=$1
out=$2
shift 2
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(plain encrypted)
seconds=${IVRA_BENCH_SECONDS:-60}
client() { # NAME [VAR=value...]
  local name=$1; shift
  mkdir -p "$work/data-$name"
  env IVRA_DATA_DIR="$(winpath "$work/data-$name")" IVRA_ROOM_LOG="$(winpath "$out/$name.room.log")" \
    IVRA_CAM_LOG="$(winpath "$out/$name.cam.log")" IVRA_CAM_TEST=1 IVRA_CAM_STAMP=1 \
    IVRA_TEST_TIMEOUT=$((seconds + 300)) "$@" \
    "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user "$name" &
  pids+=($!)
}
need() { # WHAT FILE REGEX SECONDS
  wait_for "$2" "$3" "$4" && return 0
  echo "cam-glass: $1 did not happen (see $2)" >&2
  exit 1
}
# measure MODE PUBLISHER VIEWER: the window and its report, once the viewer paints stamped pictures.
measure() {
  local mode=$1 pub=$2 view=$3 during=${4:-}
  need "$view's first stamped picture" "$out/$view.cam.log" 'stamp shown #' 150
  sleep 5 # the first key frame and the viewer's start are not part of the measure
  local a0 b0 a1 b1 apid bpid t0 t1
  a0=$(stat -c %s "$out/$pub.cam.log") b0=$(stat -c %s "$out/$view.cam.log")
  apid=$(linux_pid "$pub") bpid=$(linux_pid "$view")
  t0=$(ticks "$apid")
  taskticks "$apid" >"$out/$mode.pub.threads0"
  taskticks "$bpid" >"$out/$mode.view.threads0"
  [ -n "$during" ] && $during
  sleep "$seconds"
  t1=$(ticks "$apid")
  taskticks "$apid" >"$out/$mode.pub.threads1"
  taskticks "$bpid" >"$out/$mode.view.threads1"
  a1=$(stat -c %s "$out/$pub.cam.log") b1=$(stat -c %s "$out/$view.cam.log")
  node "$ROOT/webcam/bench/cam_glass_report.mjs" "$mode" "$out/$pub.cam.log" "$a0" "$a1" "$out/$view.cam.log" "$b0" "$b1" \
    "$seconds" "$apid" "$t0" "$t1" "$(getconf CLK_TCK)" "$out/$mode".{pub,view}.threads{0,1} || exit 1
  if [ -n "$during" ]; then
    # The key events inside the window, from the viewer's camera log.
    local events
    events=$(tail -c +"$((b0 + 1))" "$out/$view.cam.log" | head -c "$((b1 - b0))")
    echo "during the window at $view: received camera keys' ciphers made: $(grep -c "received key's cipher made" <<<"$events")" \
      "($(grep -o "received key's cipher made in [0-9]* ms" <<<"$events" | grep -o '[0-9]* ms' | paste -sd, -));" \
      "own camera's ciphers made (new revisions): $(grep -c 'own cipher made' <<<"$events")" \
      "($(grep -o 'own cipher made in [0-9]* ms' <<<"$events" | grep -o '[0-9]* ms' | paste -sd, -)); kicks: $(grep -c 'test: kicking' <<<"$events")"
  fi
}
# linux_pid NAME: the Linux process of this run's program of that user, found by its data folder
# (another run may have an Ivra.exe of the same user name).
linux_pid() {
  local data p
  data="IVRA_DATA_DIR=$(winpath "$work/data-$1")"
  for p in $(pgrep -x Ivra.exe); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "$data" && { echo "$p"; return; }
  done
}
ticks() { [ -n "$1" ] && awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null; }
# taskticks PID: "tid name ticks" for each of the process's threads (user + system clock ticks).
taskticks() {
  [ -n "$1" ] || return 0
  local t st name
  for t in /proc/"$1"/task/*; do
    st=$(cat "$t/stat" 2>/dev/null) && name=$(tr ' ' '_' <"$t/comm" 2>/dev/null) || continue
    # Fields after the name: state is the first, utime the 12th, stime the 13th.
    set -- ${st##*) }
    echo "${t##*/} $name $((${12} + ${13}))"
  done
}
stop_clients() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait "${pids[@]}" 2>/dev/null
  pids=()
}

for mode in "${modes[@]}"; do
  case "$mode" in
    plain)
      client alice IVRA_CAM_AUTO_OPEN=1 IVRA_CAM_ACCEPT_ALL=1
      need "alice's camera going live" "$out/alice.cam.log" 'sent video frame #1 ' 150
      client bob IVRA_CAM_AUTO_VIEW=alice
      measure plain alice bob
      ;;
    encrypted)
      # Encrypted transport on: dana's key reaches erin through their verified private conversation.
      control /__control/private-media/capabilities '{"encryptedTextTransport":true}' >/dev/null
      echo '{"openTo":"erin","text":"camera?","confirmCodes":true}' >"$work/dana.json"
      echo '{"confirmCodes":true}' >"$work/erin.json"
      client dana IVRA_CAM_AUTO_OPEN=1 IVRA_CAM_ACCEPT_ALL=1 IVRA_PM_TEST="$(winpath "$work/dana.json")"
      client erin IVRA_CAM_AUTO_VIEW=dana,fay IVRA_CAM_AUTO_OPEN=1 IVRA_CAM_ACCEPT_ALL=1 IVRA_CAM_AUTO_KICK=fay \
        IVRA_PM_TEST="$(winpath "$work/erin.json")"
      need "dana's encrypted camera going live" "$out/dana.cam.log" 'sent video frame #1 ' 150
      # fay (no private tab: the cameras make the conversation) starts once the window began.
      echo '{"confirmCodes":true}' >"$work/fay.json"
      start_fay() { client fay IVRA_CAM_AUTO_OPEN=1 IVRA_CAM_ACCEPT_ALL=1 IVRA_CAM_AUTO_VIEW=erin IVRA_CAM_STAMP=0 \
        IVRA_PM_TEST="$(winpath "$work/fay.json")"; }
      measure encrypted dana erin start_fay
      ;;
    *) echo "cam-glass: unknown mode $mode (plain, encrypted)" >&2; exit 2 ;;
  esac
  stop_clients
done
