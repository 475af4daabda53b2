#!/usr/bin/env bash
# Builds the release tree without sanitizers and runs every registered benchmark (or those whose
# names match the arguments). Benchmarks measure; they are not part of the pass/fail tests.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
tools/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench
while IFS=$'\t' read -r name bin; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ]; then
    match=0; for a in "$@"; do [[ "$name" == *"$a"* ]] && match=1; done
    [ $match = 1 ] || continue
  fi
  echo "== $name"
  color=false; [ -t 1 ] && color=true
  "$bin" --benchmark_counters_tabular=true --benchmark_color=$color
done < build/bench/benchmarks.txt
