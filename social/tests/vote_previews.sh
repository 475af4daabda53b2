#!/usr/bin/env bash
# Pictures of the vote windows in both languages (run inside devserver/tools/with-devserver.sh
# --wine): root of members-club logs in directly and opens the vote composer through --auto-dlg,
# filled with the sample texts, or (IVRA_VOTE_PREVIEW=received|result) a received vote with them or
# its result; each run pictures the window and ends. vote_preview_{compose,received,result}_{en,ar}.png land in the
# artefact directory. Usage: vote_previews.sh PROGRAM ARTIFACT_DIR
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
program=$1
artifacts=${2:-${IVRA_ARTIFACT_DIR:-/tmp}}
: "${IVRA_DEVSERVER_HTTP:?run inside with-devserver.sh}"
server="http://127.0.0.1:$IVRA_DEVSERVER_HTTP"
. "$ROOT/tests/selftest_script.sh" vote-previews
mkdir -p "$artifacts"
for lang in en ar; do
  for kind in compose received result; do
    out="$artifacts/vote_preview_${kind}_${lang}.png"
    rm -f "$out"
    # A run that ends well without its picture (the window came late on a loaded machine) is
    # tried once more.
    for attempt in 1 2; do
      IVRA_VOTE_PREVIEW=$kind timeout 60 "$ROOT/tools/wine-run.sh" "$program" --server "$server" --lang "$lang" \
        --room members-club --user root --mode 2 --pass club-pass --name-pass root-pass \
        --auto-dlg 1500 vote "$(winpath "$out")" >"${out%.png}.log" 2>&1
      code=$?
      [ "$code" -ne 0 ] || [ -s "$out" ] && break
    done
    # The program's output and exit code stay beside the picture for a failed run.
    [ "$code" -eq 0 ] || echo "exit code $code (output: ${out%.png}.log)"
    check "$kind $lang pictured" bash -c "[ $code -eq 0 ] && [ -s '$out' ]"
    check "$kind $lang is a PNG" is_png "$out"
  done
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
