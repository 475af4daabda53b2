#!/usr/bin/env bash
# Benchmark of the HTTP client under Wine against the stand-in on loopback (not a test): median
# latency of a small JSON request through WinHTTP and through the fallback transport, and the
# connections the fallback's pool opens for 100 sequential requests. Builds what it needs.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
[ -f build/win32/CMakeCache.txt ] || cmake --preset win32 >/dev/null
cmake --build --preset win32 --target net_bench_wine >/dev/null
exec devserver/tools/with-devserver.sh --wine tools/wine-run.sh build/win32/core/net_bench_wine.exe
