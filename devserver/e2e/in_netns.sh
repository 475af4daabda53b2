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
if [ -n "${IVRA_LK_WINEPREFIX:-}" ]; then
  export IVRA_WINEPREFIX="$IVRA_LK_WINEPREFIX"
  # A copy of the project's prefix, made again when that one was made anew.
  main="$(dirname "$IVRA_LK_WINEPREFIX")/wineprefix"
  if [ -f "$main/.ivra-complete" ] && ! cmp -s "$main/.ivra-complete" "$IVRA_WINEPREFIX/.ivra-complete"; then
    rm -rf "$IVRA_WINEPREFIX.tmp" && cp -a "$main" "$IVRA_WINEPREFIX.tmp" && rm -rf "$IVRA_WINEPREFIX" &&
      mv "$IVRA_WINEPREFIX.tmp" "$IVRA_WINEPREFIX"
  fi
fi
exec "$@"
