#!/usr/bin/env bash
# The camera from glass to glass under Wine, through the stand-in and its media server (Janus):
# a publisher's Ivra.exe sends the synthetic camera with every picture stamped (sequence number and
# capture time on the steady clock the programs share), a viewer's Ivra.exe watches it in the
# camera viewing window, which logs the stamp of every picture it paints. Prints the median and
# 95th percentile of capture-to-painted, the pictures shown and dropped over the measured window
# (IVRA_BENCH_SECONDS, 60 by default), and the publisher's CPU: its capture thread (capture,
# encode, encrypt and send all run on it), its whole process and its busiest threads, as shares of
# one core. Usage: run-cam-glass-bench.sh [plain] [encrypted] (both by default); logs stay in
# build/bench/cam-glass. Runs in a network namespace with a Wine prefix of its own, as the talk
# benchmark does.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
tools/setup.sh >/dev/null
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target Ivra >/dev/null
out="$ROOT/build/bench/cam-glass"
rm -rf "$out"
mkdir -p "$out"
IVRA_ARTIFACT_DIR="$out" IVRA_LK_WINEPREFIX="$ROOT/build/wineprefix-lk" unshare -n devserver/e2e/in_netns.sh \
  tools/with-display.sh devserver/tools/with-devserver.sh --wine --media \
  webcam/bench/cam_glass_wine.sh build/win32/bin/Ivra.exe "$out" "$@"
# The same path in one process without Wine or the media server, when the bench tree has it.
inproc=build/bench/webcam/bench/bench_cam_glass
if [ -x "$inproc" ]; then
  echo "== in one process, natively (bench_cam_glass, ${IVRA_BENCH_SECONDS:-60} s)"
  "$inproc" --benchmark_counters_tabular=true --benchmark_color=false
else
  echo "(in-process figure: tools/bench.sh bench_cam_glass)"
fi
