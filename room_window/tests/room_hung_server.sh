#!/usr/bin/env bash
# A server that stops answering (run inside devserver/tools/with-devserver.sh --wine): one Ivra.exe
# in lobby-cafe, then the stand-in is stopped (SIGSTOP: connections are taken but nothing is
# answered). The state poll that gets no answer within its bound must show the reconnect strip; once
# the stand-in runs again the strip must go and the room go on (a line said meanwhile arrives).
# Usage: room_hung_server.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" room-hung
program=$1
pid=$(json pid <"$IVRA_DEVSERVER_PORTS")
# The stand-in always runs again, whatever happens to the checks.
trap 'kill -CONT "$pid" 2>/dev/null; for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/data"
IVRA_DATA_DIR=$(winpath "$work/data") IVRA_ROOM_LOG=$(winpath "$work/room.log") \
  "$ROOT/tools/wine-run.sh" "$program" --server "$server" --room lobby-cafe --user patient \
  --room-snapshot "$(winpath "$work/room.png")" --snap-delay 100000 &
pids+=($!)
check "the room is painted" wait_for "$work/room.log" ' painted [0-9]+' 90
sleep 2
kill -STOP "$pid"
stopped=$SECONDS
check "the reconnect strip shows while the server does not answer" wait_for "$work/room.log" ' reconnect shown [0-9]+' 40
echo "strip after $((SECONDS - stopped)) s without an answer"
check "not before the poll's bound" test $((SECONDS - stopped)) -ge 10
kill -CONT "$pid"
control /__control/room/say '{"roomKey":"lobby-cafe","from":"patient","text":"back again"}' >/dev/null
check "the strip goes once the server answers again" wait_for "$work/room.log" ' reconnect hidden' 60
check "the room goes on after it" wait_for "$work/room.log" 'back again' 30
if [ "$failed" -gt 0 ]; then echo "--- room log"; tail -20 "$work/room.log"; fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
