#!/usr/bin/env bash
# The talk floor's latencies under Wine: two Ivra.exe in one room of the stand-in over Janus (voice
# test mode), in a network namespace with a Wine prefix of its own. Prints the time from pressing
# Talk to the first packet at the other client (median of 8 presses) and the gaps the listener's
# speaker played over 60 s of talk.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target Ivra >/dev/null
IVRA_LK_WINEPREFIX="$ROOT/build/wineprefix-lk" exec unshare -n devserver/e2e/in_netns.sh tools/with-display.sh \
  node room/bench/talk_latency_bench.mjs build/win32/bin/Ivra.exe
