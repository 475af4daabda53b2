#!/usr/bin/env bash
# Ctrl+C in the run command's terminal ends the whole run: both programs of `--clients 2` (each
# under Wine in a process group of its own, which the terminal's signal does not reach) end with
# the stand-in, and the run command ends with 130.
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:?}
# On a display that outlives the run, as a desktop's does (the end of a private one would end the
# programs by itself).
[ -n "${DISPLAY:-}" ] || exec "$ROOT/tools/with-display.sh" bash "$0" "$@"
out=${IVRA_ARTIFACT_DIR:?}/run_interrupt
rm -rf "$out"
mkdir -p "$out"
winpath() { echo "Z:$(readlink -m "$1" | tr / '\\')"; }
prefix="$ROOT/build/wineprefix-runinterrupt"
passed=0 failed=0
check() { # name command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "PASS $name"; passed=$((passed + 1)); else echo "FAIL $name"; failed=$((failed + 1)); fi
}
# programs: how many Ivra.exe processes of this test's Wine prefix are running (the program itself,
# not the scripts and Wine loaders whose command lines name it).
programs() {
  local p n=0
  for p in $(pgrep -f '^[^ ]*Ivra\.exe( |$)'); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$prefix" && n=$((n + 1))
  done
  echo $n
}
wait_until() { # seconds command...
  local deadline=$((SECONDS + $1)); shift
  while [ $SECONDS -lt $deadline ]; do "$@" && return 0; sleep 0.2; done
  return 1
}
lobbies() { [ "$(grep -c ' run-mode lobby' "$out/startup.log" 2>/dev/null)" -ge 2 ]; }
none_left() { [ "$(programs)" = 0 ]; }

cd "$ROOT"
: >"$out/startup.log"
# A job of its own, as a command typed in a terminal is: its process group gets the signal.
set -m
IVRA_RUN_SKIP_BUILD=1 IVRA_RUN_TIMEOUT=200 IVRA_RUN_WINEPREFIX="$prefix" IVRA_WINEPREFIX="$prefix" \
  IVRA_DATA_DIR="$(winpath "$out")\\data{n}" IVRA_STARTUP_LOG="$(winpath "$out/startup.log")" \
  tools/run.sh --clients 2 >"$out/run.log" 2>&1 &
run=$!
set +m
check "both programs reach their lobby" wait_until 150 lobbies
check "both programs run" test "$(programs)" = 2
sleep 2
kill -INT -- -"$run"
ended() { ! kill -0 "$run" 2>/dev/null; }
check "the run command ends after Ctrl+C" wait_until 40 ended
wait "$run"
rc=$?
check "with 130" test "$rc" = 130
check "and no program of the run is left" wait_until 10 none_left
# Whatever a failure left behind.
WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1
if [ "$failed" -gt 0 ]; then echo "--- run output"; tail -20 "$out/run.log"; fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
