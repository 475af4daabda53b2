#!/usr/bin/env bash
# The three-program talk test on PulseAudio: three Ivra.exe in one room of the stand-in over Janus,
# each on a null sink and a pipe source of its own of a private PulseAudio daemon, in a network
# namespace with a Wine prefix of its own. Prints the levels and frequencies each listener's sink
# played. The test command runs the same as room_talk_three_clients; this runs it by hand, with
# the logs (and the sinks' recordings when a check failed) kept in build/bench.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target Ivra >/dev/null
mkdir -p build/bench
IVRA_ARTIFACT_DIR="$ROOT/build/bench" IVRA_LK_WINEPREFIX="$ROOT/build/wineprefix-lk" exec unshare -n devserver/e2e/in_netns.sh tools/with-display.sh \
  node room_window/tests/room_talk_three_clients_pulse.mjs build/win32/bin/Ivra.exe
