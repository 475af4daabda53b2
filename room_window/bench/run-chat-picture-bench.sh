#!/usr/bin/env bash
# Builds the chat picture timing program, makes its 1 MiB JPEG and runs it under Wine against the
# stand-in server, in browser mode and then in the native fallback (no browser runtime); prints
# the medians, their ratios to the target and where the time goes.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target chat_picture_bench >/dev/null
picture="$ROOT/build/win32/room_window/chat-picture-bench.jpg"
[ -s "$picture" ] || /usr/bin/python3 room_window/bench/make_bench_jpeg.py "$picture" >/dev/null
run() { devserver/tools/with-devserver.sh --wine tools/wine-run.sh build/win32/room_window/chat_picture_bench.exe "Z:$picture"; }
run
mkdir -p "$ROOT/build/win32/room_window/no-browser"
IVRA_WEBVIEW_RUNTIME="Z:$ROOT/build/win32/room_window/no-browser" run
