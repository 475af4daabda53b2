#!/usr/bin/env bash
# Builds the room window's timing program and runs it under Wine against the stand-in server;
# prints the medians and their ratios to the targets.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target room_window_bench >/dev/null
exec devserver/tools/with-devserver.sh --wine tools/wine-run.sh build/win32/room_window/room_window_bench.exe
