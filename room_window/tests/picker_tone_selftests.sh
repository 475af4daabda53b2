#!/usr/bin/env bash
# The emoticons window's flow self-test and the microphone entry tone self-test of the built
# program under Wine, each with a data directory of its own: every check passes, the pictures are
# written (kept in the artefact directory), the data directory is left as it was, and without
# IVRA_DATA_DIR or with a report that cannot be created the exit code is 2. The entry tone's
# fixtures are made here: a short MP3, WAVs of exactly 20 s and of one sample more (44.1 kHz
# stereo), and an MP3 name over bytes that are no audio.
# Usage: picker_tone_selftests.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tools/desktop-slot.sh" "$@"
program=$1
work=$(mktemp -d /tmp/ivra-picker-tone.XXXXXX)
trap '[ -n "${IVRA_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
passed=0 failed=0
check() { # name command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "PASS $name"; passed=$((passed + 1)); else echo "FAIL $name"; failed=$((failed + 1)); fi
}
is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }


tone=$work/tone
mkdir -p "$tone/data" "$work/picker/data"
ffmpeg -v error -f lavfi -i "sine=frequency=660:duration=1.5" -ac 1 -ar 44100 -b:a 64k "$tone/mic-short.mp3"
python3 - "$tone" <<'PY'
import math, struct, sys
folder = sys.argv[1]
def wav(path, frames, rate=44100, channels=2):
    data = bytearray()
    for i in range(frames):
        v = int(8000 * math.sin(2 * math.pi * 440 * i / rate))
        data += struct.pack('<h', v) * channels
    head = b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + struct.pack(
        '<IHHIIHH', 16, 1, channels, rate, rate * channels * 2, channels * 2, 16) + b'data' + struct.pack('<I', len(data))
    open(path, 'wb').write(head + data)
wav(folder + '/mic-20.wav', 44100 * 20)
wav(folder + '/mic-over.wav', 44100 * 20 + 1)
open(folder + '/mic-invalid.mp3', 'wb').write(b'this is no audio at all\n' * 40)
PY

run() { # data-dir report
  IVRA_DATA_DIR=$(winpath "$1") "$ROOT/tools/wine-run.sh" "$program" "$3" "$(winpath "$2")"
}
summary_ok() { grep -q "$2" "$1" && ! grep -q '^FAIL' "$1"; }

report=$tone/report.txt
run "$tone/data" "$report" --mic-entry-tone-selftest
check "--mic-entry-tone-selftest exits 0" test $? -eq 0
grep -E '^(FAIL|Gesture)' "$report" 2>/dev/null
check "--mic-entry-tone-selftest reports every check passed" summary_ok "$report" '^SUMMARY failed=0$'
check "the gesture count is back at 0" grep -q '^Gesture count after test: 0$' "$report"
check "the entry-sound dialog is pictured" is_png "$report.png"
check "no entry tone file is left behind" test ! -e "$tone/data/mic-entry.wav"

report=$work/picker/report.txt
run "$work/picker/data" "$report" --picker-flow-selftest
check "--picker-flow-selftest exits 0" test $? -eq 0
grep '^FAIL' "$report" 2>/dev/null
check "--picker-flow-selftest reports every check passed" summary_ok "$report" '^SUMMARY passed=[1-9][0-9]* failed=0$'
check "the picker is pictured" is_png "$report.picker.png"

for t in mic-entry-tone-selftest picker-flow-selftest; do
  env -u IVRA_DATA_DIR "$ROOT/tools/wine-run.sh" "$program" "--$t" "$(winpath "$work/unused-$t.txt")"
  check "--$t without IVRA_DATA_DIR exits 2" test $? -eq 2
  check "--$t without IVRA_DATA_DIR writes nothing" test ! -e "$work/unused-$t.txt"
  run "$work/picker/data" "$work/absent/report.txt" "--$t"
  check "--$t with an unwritable report exits 2" test $? -eq 2
done

if [ -n "${IVRA_ARTIFACT_DIR:-}" ]; then
  mkdir -p "$IVRA_ARTIFACT_DIR"
  cp "$tone/report.txt.png" "$IVRA_ARTIFACT_DIR/mic-entry-tone-dialog.png" 2>/dev/null
  cp "$work/picker/report.txt.picker.png" "$IVRA_ARTIFACT_DIR/picker-flow.png" 2>/dev/null
fi
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
