#!/usr/bin/env bash
# Runs a command with an X display: the caller's, or a private Xvfb started for the command.
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then exec "$@"; fi
for n in $(seq 90 250); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 1 100); do
    DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break
    kill -0 $xpid 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 $xpid 2>/dev/null; then
    trap 'kill $xpid 2>/dev/null || true' EXIT
    export DISPLAY=":$n"
    set +e
    "$@"
    rc=$?
    exit $rc
  fi
done
echo "with-display: no free X display" >&2
exit 1
