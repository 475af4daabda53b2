#!/usr/bin/env bash
# Media-server client benchmark: builds lk_probe in the release tree (no sanitizers) and measures
# join time and time to the first received audio packet against the stand-in over Janus, median of
# 20, in a network namespace of its own. With --wine: the win32 build under Wine instead.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
export IVRA_SOURCE_ROOT="$ROOT"
if [ "${1:-}" = "--wine" ]; then
  cmake --preset win32 >/dev/null && cmake --build --preset win32 --target lk_probe >/dev/null
  IVRA_LK_WINEPREFIX="$ROOT/build/wineprefix-lk" exec unshare -n devserver/e2e/in_netns.sh \
    node devserver/e2e/lk_bench.mjs build/win32/media_server_client/lk_probe.exe win32 20
fi
cmake --preset bench >/dev/null && cmake --build --preset bench --target lk_probe >/dev/null
exec unshare -n devserver/e2e/in_netns.sh node devserver/e2e/lk_bench.mjs build/bench/media_server_client/lk_probe native 20
