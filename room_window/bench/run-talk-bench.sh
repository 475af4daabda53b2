#!/usr/bin/env bash
# The talk floor's latencies under Wine: two Ivra.exe in one room of the stand-in over Janus, each
# on a sink and a source of its own of a private PulseAudio daemon, in a network namespace with a
# Wine prefix of its own. Prints the time from pressing Talk to the first packet at the other
# client (median of 8 presses), the tone's mouth-to-ear time (median of 8 onsets) and the gaps the
# listener's sink played over 60 s of talk. Recordings and logs stay in build/bench.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target Ivra >/dev/null
mkdir -p build/bench
IVRA_ARTIFACT_DIR="$ROOT/build/bench" IVRA_LK_WINEPREFIX="$ROOT/build/wineprefix-lk" exec unshare -n devserver/e2e/in_netns.sh tools/with-display.sh \
  node room_window/bench/talk_latency_bench.mjs build/win32/bin/Ivra.exe
