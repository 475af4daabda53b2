#!/usr/bin/env bash
# The run command's programs (tools/run.sh starts this inside devserver/tools/with-devserver.sh):
# says where the stand-in listens and which test devices stand in for the microphone and camera,
# then runs N Ivra.exe under Wine against the stand-in on one display and lasts until every
# program of the Wine prefix has ended (also one that restarted itself after a language change).
# The exit code is the first program's.
#   run-programs.sh N [Ivra.exe switches...]
# "{n}" in a switch, in IVRA_DATA_DIR, IVRA_ROOM_LOG or IVRA_CAM_LOG becomes the program's number
# (1..N), so `--user guest{n}` gives each program its own name. Program 1 keeps the data folder the
# run was given (IVRA_DATA_DIR, else the one in the Wine prefix); programs 2..N get
# build/run/program-N, whose settings start with the name GuestN, unless IVRA_DATA_DIR holds "{n}".
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
count=${1:?usage: run-programs.sh N [switches...]}
shift
server="http://127.0.0.1:${IVRA_DEVSERVER_HTTP:?run inside devserver/tools/with-devserver.sh}"
# All programs on one display: the caller's, or one private Xvfb for the whole run.
if [ "${IVRA_RUN_ON_DISPLAY:-0}" != 1 ]; then
  IVRA_RUN_ON_DISPLAY=1 IVRA_RUN_CALLER_DISPLAY=${DISPLAY:-} exec "$ROOT/tools/with-display.sh" "$0" "$count" "$@"
fi
# Every program runs in a process group of its own (under timeout), out of reach of the terminal's
# Ctrl+C, and one restarted after a language change is not even a child of this script: Ctrl+C or
# a TERM ends every program of the run's Wine prefix.
prefix=${IVRA_WINEPREFIX:-$ROOT/build/wineprefix}
interrupted() {
  WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1
  exit "$1"
}
trap 'interrupted 130' INT
trap 'interrupted 143' TERM
trap 'interrupted 129' HUP

pid=$(node -e 'process.stdout.write(String(JSON.parse(require("fs").readFileSync(process.argv[1])).pid))' \
  "$IVRA_DEVSERVER_PORTS" 2>/dev/null || echo "")
echo "Stand-in server: $server (pid $pid)"
if [ "${IVRA_RUN_NETNS:-0}" = 1 ]; then
  echo "  It listens in the run's own network namespace; reach it from another shell with"
  echo "  nsenter -t $pid -n curl -s $server/api/v1/rooms"
fi
if [ "${IVRA_VOICE_TEST:-0}" = 1 ]; then
  echo "Microphone: a test tone (IVRA_VOICE_TEST=1); received voice is not played in this mode."
fi
if [ -n "${IVRA_CAM_TEST:-}" ] && [ "${IVRA_CAM_TEST:0:1}" != 0 ]; then
  echo "Camera: a moving test pattern (IVRA_CAM_TEST=$IVRA_CAM_TEST)."
fi
if [ "${IVRA_VOICE_TEST:-0}" = 1 ] || { [ -n "${IVRA_CAM_TEST:-}" ] && [ "${IVRA_CAM_TEST:0:1}" != 0 ]; }; then
  echo "  For the machine's own devices: IVRA_VOICE_TEST=0 IVRA_CAM_TEST=0 tools/run.sh"
fi
if [ "$DISPLAY" != "${IVRA_RUN_CALLER_DISPLAY:-}" ]; then
  echo "Display: $DISPLAY, a private Xvfb (no usable display was given); a picture of it:"
  echo "  DISPLAY=$DISPLAY import -window root shot.png"
fi
echo "Programs: $count (each ends when its last window is closed; the run ends with the last one)"

winpath() { echo "Z:$(readlink -m "$1" | tr / '\\')"; }
export IVRA_TEST_TIMEOUT=$IVRA_RUN_TIMEOUT IVRA_WAIT_PREFIX=1
data=${IVRA_DATA_DIR-}
log=${IVRA_ROOM_LOG-}
camlog=${IVRA_CAM_LOG-}
pids=()
for ((k = 1; k <= count; k++)); do
  args=()
  for a in "$@"; do args+=("${a//\{n\}/$k}"); done
  envs=()
  if [[ "$data" == *"{n}"* ]]; then
    envs+=("IVRA_DATA_DIR=${data//\{n\}/$k}")
  elif [ "$k" -gt 1 ]; then
    folder="$ROOT/build/run/program-$k"
    mkdir -p "$folder"
    [ -e "$folder/ivra.cfg" ] || printf 'username=Guest%d\n' "$k" >"$folder/ivra.cfg"
    envs+=("IVRA_DATA_DIR=$(winpath "$folder")")
  fi
  [ -n "$log" ] && envs+=("IVRA_ROOM_LOG=${log//\{n\}/$k}")
  [ -n "$camlog" ] && envs+=("IVRA_CAM_LOG=${camlog//\{n\}/$k}")
  env "${envs[@]}" "$ROOT/tools/wine-run.sh" "$ROOT/build/win32/bin/Ivra.exe" --server "$server" "${args[@]}" &
  pids+=($!)
  # A moment between programs: their windows open one after the other.
  [ "$k" -lt "$count" ] && sleep 1
done
rc=0
for ((i = 0; i < ${#pids[@]}; i++)); do
  wait "${pids[$i]}"
  r=$?
  [ "$i" = 0 ] && rc=$r
done
exit $rc
