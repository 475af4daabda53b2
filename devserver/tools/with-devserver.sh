#!/usr/bin/env bash
# Runs a command with the stand-in server up, and stops the server afterwards (also when the command
# fails or is killed). The command sees the server through environment variables:
#   IVRA_DEVSERVER_HTTP, _HTTPS, _RAW, _RAW_TLS, _WRONG_HOST, _UNTRUSTED   the ports
#   IVRA_DEVSERVER_CA        the test root (PEM)
#   IVRA_DEVSERVER_PORTS     the ports file (JSON)
# With --wine first, IVRA_DEVSERVER_CA is given as a Windows path (Z:\...) for programs under Wine.
# With --media, the server also runs the media server (/rtc on the API ports) over a Janus of its own;
# IVRA_DEVSERVER_MEDIA_URL is then its WebSocket base address. Janus gathers ICE candidates on the
# interface IVRA_JANUS_IFACE names (see devserver/e2e/in_netns.sh).
# The exit code is the command's (128 + the signal's number when this script is stopped by SIGINT or
# SIGTERM: the command gets the same signal). Whatever way this script ends, its server ends too: a
# server that has not stopped IVRA_DEVSERVER_STOP_SECONDS (10) after SIGTERM is killed, and a watcher
# stops it should this script be killed before its clean-up can run.
set -uo pipefail
HERE=$(cd "$(dirname "$0")/.." && pwd)
. "$HERE/../tools/desktop-slot.sh" "$@"
wine=0
media=()
while [ $# -gt 0 ]; do
  case "$1" in
    --wine) wine=1; shift ;;
    --media) media=(--janus); shift ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: with-devserver.sh [--wine] [--media] command..." >&2; exit 2; }

stop_seconds=${IVRA_DEVSERVER_STOP_SECONDS:-10}
# Ends process $1 with signal $2 (TERM), then with KILL once it has not ended within the limit.
stop() {
  local pid=$1 i
  kill -"${2:-TERM}" "$pid" 2>/dev/null
  for ((i = 0; i < stop_seconds * 20; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null; fi
  wait "$pid" 2>/dev/null
}

work=$(mktemp -d)
server='' command='' watcher='' signal=TERM
cleanup() {
  trap '' INT TERM
  [ -n "$command" ] && stop "$command" "$signal"
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  [ -n "$server" ] && stop "$server"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'signal=INT; exit 130' INT
trap 'signal=TERM; exit 143' TERM

node "$HERE/src/start.js" --ports-file "$work/ports.json" --parent-pid $$ "${media[@]}" >"$work/out.log" 2>&1 &
server=$!
# The watcher outlives a SIGKILL of this script; the server's own check of its parent cannot help
# when the server hangs.
(
  while kill -0 $$ 2>/dev/null; do sleep 0.5; done
  stop "$server"
  rm -rf "$work"
) </dev/null >/dev/null 2>&1 &
watcher=$!

# A loaded machine can take many seconds to start node; wait up to a minute.
deadline=$((SECONDS + 60))
while [ $SECONDS -lt $deadline ]; do
  [ -s "$work/ports.json" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "with-devserver: the server did not start:" >&2
    cat "$work/out.log" >&2
    exit 125
  fi
  sleep 0.05
done
[ -s "$work/ports.json" ] || { echo "with-devserver: no ports after 60 s" >&2; exit 125; }

field() { node -e "process.stdout.write(String(JSON.parse(require('fs').readFileSync(process.argv[1]))[process.argv[2]]))" "$work/ports.json" "$1"; }
ports=$(cat "$work/ports.json")
get() { printf '%s' "$ports" | sed -n "s/.*\"$1\":\\([0-9]*\\).*/\\1/p"; }
export IVRA_DEVSERVER_PORTS="$work/ports.json"
export IVRA_DEVSERVER_HTTP=$(get http) IVRA_DEVSERVER_HTTPS=$(get https) IVRA_DEVSERVER_RAW=$(get raw)
export IVRA_DEVSERVER_RAW_TLS=$(get rawTls) IVRA_DEVSERVER_WRONG_HOST=$(get wrongHost) IVRA_DEVSERVER_UNTRUSTED=$(get untrusted)
ca=$(field caFile)
if [ $wine = 1 ]; then ca="Z:${ca//\//\\}"; fi
export IVRA_DEVSERVER_CA="$ca"
if [ ${#media[@]} -gt 0 ]; then export IVRA_DEVSERVER_MEDIA_URL="ws://127.0.0.1:$IVRA_DEVSERVER_HTTP"; fi

# In the background, so that a signal to this script is handled at once rather than after the
# command; with the terminal's input and SIGINT as a foreground command has them.
(
  trap - INT QUIT
  exec "$@"
) <&0 &
command=$!
wait "$command"
status=$?
command=''
exit $status
