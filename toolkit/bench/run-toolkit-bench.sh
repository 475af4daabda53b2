#!/usr/bin/env bash
# Builds the win32 tree's toolkit timing program and runs it under Wine; prints the timings.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target toolkit_bench >/dev/null
exec tools/wine-run.sh build/win32/toolkit/toolkit_bench.exe
