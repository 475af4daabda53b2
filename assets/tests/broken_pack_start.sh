#!/usr/bin/env bash
# Starts the program built with a broken pack (Ivra_badpack.exe) under Wine: it must show the
# "Resources missing." message box (a window titled "Ivra"), and end with exit code 1 once the box
# is closed. Usage: broken_pack_start.sh <path of Ivra_badpack.exe>
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
EXE=${1:?usage: broken_pack_start.sh Ivra_badpack.exe}
export IVRA_TEST_TIMEOUT=${IVRA_TEST_TIMEOUT:-60}

run() {
  "$ROOT/tools/wine-run.sh" "$EXE" &
  local pid=$! win="" rc
  for _ in $(seq 1 300); do
    win=$(xdotool search --onlyvisible --name '^Ivra$' 2>/dev/null | head -n1)
    [ -n "$win" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$win" ]; then
    echo "FAIL: no message box titled Ivra appeared"
    kill $pid 2>/dev/null
    wait $pid
    return 1
  fi
  sleep 0.3
  xdotool key --window "$win" Return
  wait $pid
  rc=$?
  if [ $rc -ne 1 ]; then
    echo "FAIL: exit code $rc, expected 1"
    return 1
  fi
  echo "PASS: the message box was shown and the program ended with exit code 1"
}

export -f run
export ROOT EXE
exec "$ROOT/tools/with-display.sh" bash -c run
