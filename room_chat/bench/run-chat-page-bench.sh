#!/usr/bin/env bash
# Builds the chat page's timing program and runs it under Wine: 500 rows to the first painted frame
# and one appended row to its painted frame in the chat view's browser mode, medians against their
# targets (100 ms and 40 ms), with the load average.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target chat_page_bench >/dev/null
data=$(mktemp -d /tmp/ivra-chat-page-bench.XXXXXX)
trap 'rm -rf "$data"' EXIT
IVRA_DATA_DIR="Z:$data" tools/with-display.sh tools/wine-run.sh build/win32/room_chat/chat_page_bench.exe
