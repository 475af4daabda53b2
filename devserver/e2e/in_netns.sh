#!/bin/sh
# Runs a command in a network namespace of its own (the caller uses `unshare -n`): loopback up and
# one veth interface with the loopback-range address 127.0.0.2, on which Janus gathers its
# candidates (it gathers none on loopback interfaces). Nothing in the namespace reaches any other
# host. Windows programs get a Wine prefix of their own here, since a wineserver started outside
# the namespace would open their sockets outside it.
set -e
ip link set lo up
ip link add lkv0 type veth peer name lkv1
ip addr add 127.0.0.2/32 dev lkv0
ip link set lkv1 up
ip link set lkv0 up
export IVRA_JANUS_IFACE=lkv0
# The namespace this one was made from (the caller of `unshare -n`, which waits for it): an X server
# a command here needs is started there (tools/with-display.sh).
export IVRA_OUTER_NETNS="/proc/$PPID/ns/net"
# The prefix's server must be one started in this namespace: a server left over from the previous
# run lives on in that run's namespace, and a program attached to it could not reach this one's
# loopback. So any such server is stopped before the run and this run's server after it.
stop_server() {
  WINEPREFIX="$IVRA_WINEPREFIX" wineserver -k </dev/null >/dev/null 2>&1 || true
  WINEPREFIX="$IVRA_WINEPREFIX" wineserver -w </dev/null >/dev/null 2>&1 || true
}
if [ -n "${IVRA_LK_WINEPREFIX:-}" ]; then
  export IVRA_WINEPREFIX="$IVRA_LK_WINEPREFIX"
  stop_server
  # Made (and remade when its recipe changes) by the project's prefix maker; never copied from a
  # prefix whose server may be writing it.
  "$(dirname "$0")/../../tools/setup-wine.sh" </dev/null >/dev/null 2>&1
  set +e
  "$@"
  rc=$?
  stop_server
  exit $rc
fi
exec "$@"
