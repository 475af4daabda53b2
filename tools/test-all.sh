#!/usr/bin/env bash
# The project's test command: sets everything up, builds the native, win32 and fuzz trees, runs every
# test (native under the sanitizers, the same tests and the Windows-only ones under Wine, the script
# tests, the fuzzers for their budget) and ends with the line "N passed, N failed, N skipped".
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
JOBS=$(nproc)
started=$(date +%s)
stamp() { echo "== $(date +%H:%M:%S) $*"; }

stamp setup
tools/setup.sh

for tree in native win32 fuzz; do
  stamp "configure and build $tree"
  cmake --preset "$tree" >"build-$tree.configure.log" 2>&1 || { cat "build-$tree.configure.log"; exit 1; }
  rm -f "build-$tree.configure.log"
  cmake --build --preset "$tree" -- -j"$JOBS"
  # What an earlier build made and this one no longer does (a target's own copy of an object that
  # is now shared, a renamed program) would stay in the tree for good.
  ninja -C "build/$tree" -t cleandead >/dev/null
  rm -rf "build/$tree/test-results"
done

# One display and one persistent Wine server for the whole run.
export WINEPREFIX="$ROOT/build/wineprefix" WINEARCH=win32 WINEDEBUG=-all
run_tests() {
  set +e
  wineserver -p </dev/null >/dev/null 2>&1
  stamp "tests: native"
  ctest --preset native -j"$JOBS" --output-junit "$ROOT/build/native/ctest-junit.xml"
  stamp "tests: win32 (Wine)"
  ctest --preset win32 -j"$JOBS" --output-junit "$ROOT/build/win32/ctest-junit.xml"
  wineserver -k 2>/dev/null
  stamp "fuzzers"
  tools/fuzz.sh
  return 0
}
export -f run_tests stamp
export ROOT JOBS
tools/with-display.sh bash -c run_tests

# The tree's size (hard-linked files counted once), before the summary line that ends the output.
largest=$(du -s --block-size=1M build/* 2>/dev/null | sort -rn | head -6 | while read -r mib dir; do
  printf '%s%s %s MiB' "${sep:-}" "${dir#build/}" "$mib"; sep=', '; done)
echo "build tree: $(du -s --block-size=1M build | cut -f1) MiB ($largest)"
stamp "summary ($(( $(date +%s) - started )) s)"
python3 tools/summarize-tests.py "$started" \
  "native=$ROOT/build/native/ctest-junit.xml:$ROOT/build/native/test-results" \
  "win32=$ROOT/build/win32/ctest-junit.xml:$ROOT/build/win32/test-results" \
  "fuzz=@$ROOT/build/fuzz/fuzz-results.txt"
