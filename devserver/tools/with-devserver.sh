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
# The exit code is the command's.
set -uo pipefail
HERE=$(cd "$(dirname "$0")/.." && pwd)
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

work=$(mktemp -d)
node "$HERE/src/start.js" --ports-file "$work/ports.json" --parent-pid $$ "${media[@]}" >"$work/out.log" 2>&1 &
server=$!
cleanup() {
  kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for _ in $(seq 1 200); do
  [ -s "$work/ports.json" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "with-devserver: the server did not start:" >&2
    cat "$work/out.log" >&2
    exit 125
  fi
  sleep 0.05
done
[ -s "$work/ports.json" ] || { echo "with-devserver: no ports after 10 s" >&2; exit 125; }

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

"$@"
