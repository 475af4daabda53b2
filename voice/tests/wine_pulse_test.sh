#!/usr/bin/env bash
# Runs the voice engines' WinMM faces under Wine against a PulseAudio daemon of the test's own: a null
# sink whose monitor parec records to a file, and a pipe source fed with a 1 kHz tone. The test
# program gets the recording's path in IVRA_PULSE_MONITOR (as a Windows path) and checks it itself.
# Usage: wine_pulse_test.sh <test program> [gtest arguments]
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
exe=$1
shift

dir=$(mktemp -d /tmp/ivra-voice-pulse.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$dir
export PULSE_SERVER=unix:$dir/native
HOME=$dir pulseaudio --system=false -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
  -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
  -L "module-null-sink sink_name=ivra_sink rate=48000 channels=1" \
  -L "module-pipe-source source_name=ivra_src file=$dir/source.fifo format=s16le rate=48000 channels=1" \
  >"$dir/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do
  HOME=$dir pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
if ! HOME=$dir pactl info >/dev/null 2>&1; then
  echo "wine_pulse_test: PulseAudio did not start" >&2
  cat "$dir/pulse.log" >&2
  exit 1
fi
HOME=$dir pactl set-default-sink ivra_sink
HOME=$dir pactl set-default-source ivra_src

HOME=$dir parec -d ivra_sink.monitor --format=s16le --rate=48000 --channels=1 --latency-msec=20 \
  >"$dir/monitor.raw" 2>"$dir/parec.log" &
pids+=($!)
python3 "$HERE/tone_feeder.py" "$dir/source.fifo" 1000 12000 &
pids+=($!)

export IVRA_PULSE_MONITOR="Z:${dir//\//\\}\\monitor.raw"
IVRA_TEST_TIMEOUT=${IVRA_TEST_TIMEOUT:-90} "$ROOT/tools/wine-run.sh" "$exe" "$@"
