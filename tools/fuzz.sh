#!/usr/bin/env bash
# Runs every fuzzer of the fuzz tree for its budget (seconds given at registration, scaled by
# IVRA_FUZZ_SCALE, e.g. 0.5 or 4), several at a time. Writes "name PASS|FAIL" lines to
# build/fuzz/fuzz-results.txt; a crash leaves its input in build/fuzz/artifacts/<name>/, with the
# run's corpus in build/fuzz/corpus-work/<name>/ and its log in build/fuzz/logs/ (a passing run
# leaves none of them).
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B="$ROOT/build/fuzz"
LIST="$B/fuzzers.txt"
OUT="$B/fuzz-results.txt"
SCALE=${IVRA_FUZZ_SCALE:-1}
JOBS=${IVRA_FUZZ_JOBS:-$(( $(nproc) > 2 ? $(nproc) - 1 : 1 ))}
: > "$OUT"
[ -s "$LIST" ] || { echo "fuzz: no fuzzers"; exit 0; }

run_one() {
  local name=$1 bin=$2 secs=$3 seed=$4
  local work="$B/corpus-work/$name" art="$B/artifacts/$name/" log="$B/logs/$name.log"
  mkdir -p "$work" "$art" "$(dirname "$log")"
  [ "$seed" != "-" ] && [ -d "$seed" ] && cp -n "$seed"/* "$work"/ 2>/dev/null
  secs=$(python3 -c "print(max(1, int(round($secs * $SCALE))))")
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$art" \
     -print_final_stats=1 "$work" >"$log" 2>&1; then
    echo "$name PASS" >> "$OUT"
    echo "fuzz: $name PASS (${secs}s, $(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}') runs)"
    # What a passing run grew (its working corpus and log) is not kept; the seeds stay in git.
    rm -rf "$work" "$log" "$art"
  else
    echo "$name FAIL" >> "$OUT"
    echo "fuzz: $name FAIL — see $log"; tail -n 30 "$log"
  fi
}
export -f run_one
export B OUT SCALE
xargs -P "$JOBS" -L 1 bash -c 'run_one "$@"' _ < "$LIST"
! grep -q ' FAIL$' "$OUT"
