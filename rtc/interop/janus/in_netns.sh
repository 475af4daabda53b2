#!/bin/sh
# Runs a command in a network namespace of its own (the caller uses `unshare -n`): loopback up and
# one veth interface v0 with the loopback-range address 127.0.0.2, because Janus does not gather
# candidates on loopback interfaces. Nothing in the namespace reaches any other host.
set -e
ip link set lo up
ip link add v0 type veth peer name v1
ip addr add 127.0.0.2/32 dev v0
ip link set v1 up
ip link set v0 up
export IVRA_JANUS_BIND=127.0.0.2 IVRA_JANUS_IFACE=v0
# The namespace this one was made from: an X server a command here needs is started there
# (tools/with-display.sh).
export IVRA_OUTER_NETNS="/proc/$PPID/ns/net"
# Wine creates sockets in its wineserver, so Windows programs here need a wineserver started
# inside this namespace: a prefix of their own that no other test shares.
# A server left over from an earlier run lives on in that run's namespace, so it is stopped first
# (only by the Windows run, the last argument naming the tree: a native run leaves the prefix alone).
for tree in "$@"; do :; done
if [ -n "${IVRA_SOURCE_ROOT:-}" ] && [ "${tree:-}" = win32 ]; then
  export IVRA_WINEPREFIX="$IVRA_SOURCE_ROOT/build/wineprefix-netns"
  WINEPREFIX="$IVRA_WINEPREFIX" wineserver -k </dev/null >/dev/null 2>&1 || true
  WINEPREFIX="$IVRA_WINEPREFIX" wineserver -w </dev/null >/dev/null 2>&1 || true
fi
exec "$@"
