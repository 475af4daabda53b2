#!/usr/bin/env bash
# Builds the emoticons window's timing program and runs it under Wine; prints the medians against
# their targets (exit 1 when one is missed).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target emoticon_picker_bench >/dev/null
exec tools/with-display.sh tools/wine-run.sh build/win32/room_window/emoticon_picker_bench.exe
