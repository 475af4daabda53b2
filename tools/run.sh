#!/usr/bin/env bash
# The project's run command: sets everything up, builds the win32 tree, starts the stand-in server on
# loopback when it exists, and runs Ivra.exe under Wine against it (in a private Xvfb when there is no
# display). Extra arguments go to Ivra.exe.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
tools/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32
args=("$@")
if [ -x devserver/bin/start.sh ]; then
  info=$(mktemp)
  devserver/bin/start.sh --info "$info" &
  dev=$!
  trap 'kill $dev 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do [ -s "$info" ] && break; sleep 0.1; done
  base=$(sed -n 's/^https_url=//p' "$info")
  [ -n "$base" ] && args=(--server "$base" "${args[@]}")
fi
IVRA_TEST_TIMEOUT=${IVRA_RUN_TIMEOUT:-86400} tools/wine-run.sh build/win32/bin/Ivra.exe "${args[@]}"
