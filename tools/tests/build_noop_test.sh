#!/usr/bin/env bash
# A build with no change must do nothing: configures a small tree with the real asset build and the
# layer check (kept under the artifacts between runs), builds it, builds it again and expects ninja to
# report that there was no work to do.
set -euo pipefail
src=${IVRA_SOURCE_ROOT:?}
dir=${IVRA_ARTIFACT_DIR:?}/build_noop
cmake -S "$src/tools/tests/build_noop" -B "$dir" -G Ninja -DIVRA_SOURCE_ROOT="$src" >/dev/null
cmake --build "$dir" -- -j4 >"$dir/first-build.log" 2>&1 || { cat "$dir/first-build.log"; exit 1; }
second=$(cmake --build "$dir" -- -d explain 2>&1)
if ! grep -qx "ninja: no work to do." <<<"$second"; then
  echo "FAIL: the second build ran steps although nothing changed:"
  grep -v "phony edge with no inputs\|/all is dirty" <<<"$second" | head -40
  exit 1
fi
echo "PASS: the second build did nothing"
