#!/usr/bin/env bash
# Send → the other client's chat: alice's Ivra.exe sends 20 messages from its composer; bob's (chat
# page, browser mode) and carol's (native fallback) room test logs time each row as their chat view
# takes it. All three run under Wine against the stand-in on loopback; the logs share Wine's tick
# clock. Prints the medians and their ratio to the 150 ms goal.
# Usage: room_window/bench/run-chat-send-bench.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target Ivra >/dev/null
exec devserver/tools/with-devserver.sh --wine bash room_window/bench/chat_send_bench_wine.sh "$ROOT/build/win32/bin/Ivra.exe"
