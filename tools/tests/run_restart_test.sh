#!/usr/bin/env bash
# The run command across a language change: the lobby switches the language (as its menu does,
# through the IVRA_TEST_LOBBY_LANGUAGE hook) and restarts; the restarted lobby must load its list
# from the same stand-in and keep the data directory, and the run command must last until the
# restarted program has ended. The start-up log of both processes tells.
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:?}
out=${IVRA_ARTIFACT_DIR:?}/run_restart
rm -rf "$out"
mkdir -p "$out/data"
winpath() { echo "Z:$(readlink -f "$1" | tr / '\\')"; }
: >"$out/startup.log"
cd "$ROOT"
IVRA_RUN_SKIP_BUILD=1 IVRA_RUN_TIMEOUT=150 IVRA_RUN_WINEPREFIX="$ROOT/build/wineprefix-runtest" IVRA_TEST_LOBBY_LANGUAGE=ar \
  IVRA_DATA_DIR=$(winpath "$out/data") IVRA_STARTUP_LOG=$(winpath "$out/startup.log") \
  tools/run.sh >"$out/run.log" 2>&1
rc=$?
log=$(tr -d '\r' <"$out/startup.log")
fail() {
  echo "FAIL: $1 (run command exit $rc)"
  echo "--- start-up log"; echo "$log"; echo "--- run output"; tail -20 "$out/run.log"
  exit 1
}
[ $rc = 0 ] || fail "the run command failed"
mapfile -t bases < <(sed -n 's/^[0-9:.]* base-address \(.*\)$/\1/p' <<<"$log")
[ ${#bases[@]} = 2 ] || fail "expected two lobby start-ups, found ${#bases[@]}"
[[ ${bases[0]} == http://127.0.0.1:* ]] || fail "the first run did not use the stand-in: ${bases[0]}"
[ "${bases[0]}" = "${bases[1]}" ] || fail "the restarted program talks to ${bases[1]}, not ${bases[0]}"
grep -q "settings language=0" <<<"$log" && grep -q "settings language=1" <<<"$log" ||
  fail "the restarted program did not start in Arabic"
# The restarted lobby closes itself only after its list loaded; its last line is written before
# the run command may end.
[ "$(grep -c ' run-mode lobby$' <<<"$log")" = 2 ] || fail "two lobbies expected"
tail -n1 <<<"$log" | grep -q ' exit 0$' || fail "the run command ended before the restarted program"
grep -q '^language=1$' "$out/data/ivra.cfg" || fail "the language choice is not in the data directory"
echo "PASS: the restarted lobby ran on ${bases[1]} in Arabic and the run command waited for it"
