#!/usr/bin/env bash
# Private displays of runs started side by side: each run gets an X server of its own, and keeps it
# while the others end around it.
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/run.sh" <<'RUN'
#!/usr/bin/env bash
# Notes the display and whether its server answered throughout; the runs last 1 to 3 s each.
alive=1
for _ in $(seq 1 $((5 + RANDOM % 10))); do xdpyinfo >/dev/null 2>&1 || alive=0; sleep 0.2; done
echo "$DISPLAY $alive"
RUN
chmod +x "$dir/run.sh"
runs=24
for i in $(seq 1 $runs); do
  (sleep "0.$((RANDOM % 3))"; env -u DISPLAY "$ROOT/tools/with-display.sh" "$dir/run.sh" >"$dir/out.$i" 2>&1) &
done
wait
failed=0
check() { # name ok detail
  if [ "$2" = 1 ]; then echo "PASS $1"; else echo "FAIL $1: $3"; failed=1; fi
}
results=$(cat "$dir"/out.*)
good=$(grep -c '^:[0-9]* [01]$' <<<"$results")
shared=$(awk '{print $1}' <<<"$results" | sort | uniq -d | tr '\n' ' ')
lost=$(grep ' 0$' <<<"$results" | tr '\n' ' ')
check "every run had a display" "$([ "$good" = $runs ] && echo 1)" "$results"
check "no two runs shared a display" "$([ -z "$shared" ] && echo 1)" "$shared"
check "no run lost its display" "$([ -z "$lost" ] && echo 1)" "$lost"

# A caller's display whose server stopped answering (stopped with SIGSTOP) is not waited for: the
# run gets a private display instead.
: >"$dir/stuck.fd"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$dir/stuck.fd" >/dev/null 2>&1 &
stuck=$!
for _ in $(seq 1 600); do [ -s "$dir/stuck.fd" ] && break; sleep 0.05; done
kill -STOP $stuck
start=$SECONDS
out=$(DISPLAY=":$(tr -dc 0-9 <"$dir/stuck.fd")" IVRA_DISPLAY_CHECK_SECONDS=2 timeout 60 \
  "$ROOT/tools/with-display.sh" bash -c 'xdpyinfo >/dev/null && echo "$DISPLAY"' 2>&1)
kill -CONT $stuck; kill $stuck; wait $stuck 2>/dev/null
check "a display that does not answer is replaced by a private one" \
  "$([[ "$out" =~ ^:[0-9]+$ ]] && [ "$out" != ":$(tr -dc 0-9 <"$dir/stuck.fd")" ] && [ $((SECONDS - start)) -lt 30 ] && echo 1)" \
  "output '$out' after $((SECONDS - start)) s"

# A run in a network namespace of its own (as root, devserver/e2e/in_netns.sh) beside a display of
# the machine's: its private server must take another number, and the machine's display must stay
# reachable from such namespaces (through its socket file, the only one they see) after it ended.
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  : >"$dir/outer.fd"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$dir/outer.fd" >/dev/null 2>&1 &
  outer=$!
  for _ in $(seq 1 600); do [ -s "$dir/outer.fd" ] && break; sleep 0.05; done
  outerDisplay=":$(tr -dc 0-9 <"$dir/outer.fd")"
  inner=$(env -u DISPLAY unshare -n "$ROOT/devserver/e2e/in_netns.sh" "$ROOT/tools/with-display.sh" bash -c 'xdpyinfo >/dev/null && echo "$DISPLAY"' 2>&1)
  after=$(DISPLAY=$outerDisplay unshare -n xdpyinfo >/dev/null 2>&1 && echo 1)
  kill $outer; wait $outer 2>/dev/null
  check "a run in a namespace of its own gets a display of its own" \
    "$([[ "$inner" =~ ^:[0-9]+$ ]] && [ "$inner" != "$outerDisplay" ] && echo 1)" "'$inner' beside $outerDisplay"
  check "and the machine's display stays reachable from namespaces after it" "$after" "$outerDisplay lost"
fi
exit $failed
