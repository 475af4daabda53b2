#!/usr/bin/env bash
# Runs a command with an X display: the caller's, or a private Xvfb started for the command.
#
# Xvfb chooses the display number itself (-displayfd) and reports it once it accepts connections.
# A number chosen here from the free lock files could be taken by a run started at the same moment:
# both would then talk to whichever server came up first, and lose it when that run ended.
set -euo pipefail
# A display that stopped answering is treated as none (the check must not wait for it; its limit,
# IVRA_DISPLAY_CHECK_SECONDS, is 30 s).
check=${IVRA_DISPLAY_CHECK_SECONDS:-30}
if [ -n "${DISPLAY:-}" ] && timeout -k 5 "$check" xdpyinfo >/dev/null 2>&1; then exec "$@"; fi
# X servers listen on an abstract socket, one set per network namespace, besides the socket file
# in /tmp/.X11-unix that every namespace shares. A server started in a namespace of its own
# (devserver/e2e/in_netns.sh) would take a number already in use outside it, replace that display's
# socket file and remove it when it ended, cutting off the programs of other namespaces on that
# display. So from such a namespace the server starts in the one the namespace was made from, which
# in_netns.sh names in IVRA_OUTER_NETNS.
xvfb=(Xvfb)
if [ -n "${IVRA_OUTER_NETNS:-}" ] && [ "$(readlink "$IVRA_OUTER_NETNS" 2>/dev/null)" != "$(readlink /proc/self/ns/net)" ] \
  && nsenter --net="$IVRA_OUTER_NETNS" true 2>/dev/null; then
  xvfb=(nsenter --net="$IVRA_OUTER_NETNS" Xvfb)
fi
number=$(mktemp)
xpid=
trap 'rm -f "$number"; [ -n "$xpid" ] && kill $xpid 2>/dev/null; true' EXIT
for attempt in 1 2 3; do
  : >"$number"
  "${xvfb[@]}" -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
  xpid=$!
  # Up to 60 s: a loaded machine can take long to start the server.
  for _ in $(seq 1 1200); do
    [ "$(wc -l <"$number")" -ge 1 ] && break
    kill -0 $xpid 2>/dev/null || break
    sleep 0.05
  done
  n=$(head -n 1 "$number" | tr -dc 0-9)
  if [ -n "$n" ] && kill -0 $xpid 2>/dev/null && DISPLAY=":$n" timeout -k 5 "$check" xdpyinfo >/dev/null 2>&1; then
    export DISPLAY=":$n"
    set +e
    "$@"
    exit $?
  fi
  kill $xpid 2>/dev/null || true
  wait $xpid 2>/dev/null || true
  xpid=
done
echo "with-display: no X display could be started" >&2
exit 1
