#!/usr/bin/env bash
# The project's run command: sets everything up, builds the win32 tree, starts the stand-in server on
# loopback and runs Ivra.exe under Wine against it (in a private Xvfb when there is no display), until
# the program ends, also when it restarted itself after a language change. Extra arguments go to
# Ivra.exe.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
# IVRA_RUN_SKIP_BUILD=1: the tree is built already (the run command's own test runs it that way).
if [ "${IVRA_RUN_SKIP_BUILD:-0}" != 1 ]; then
  tools/setup.sh
  # A configured tree configures itself again when a CMake file changed.
  [ -f build/win32/build.ninja ] || cmake --preset win32 >/dev/null
  cmake --build --preset win32
fi
# The stand-in server on free loopback ports for the length of the run, with its media server over
# a Janus of its own; the program talks to it over plain HTTP on 127.0.0.1.
export IVRA_RUN_TIMEOUT=${IVRA_RUN_TIMEOUT:-86400}
# A living room to walk into: simulated members chatting in lobby-cafe (IVRA_DEVSERVER_SIMULATE=0 turns it off).
export IVRA_DEVSERVER_SIMULATE=${IVRA_DEVSERVER_SIMULATE:-lobby-cafe}
run=(devserver/tools/with-devserver.sh --wine --media bash -c
  'IVRA_TEST_TIMEOUT=$IVRA_RUN_TIMEOUT IVRA_WAIT_PREFIX=1 exec tools/wine-run.sh build/win32/bin/Ivra.exe --server "http://127.0.0.1:$IVRA_DEVSERVER_HTTP" "$@"'
  ivra "$@")
# Janus gathers no ICE candidates on loopback interfaces: as root the run goes into a network
# namespace of its own (loopback and a veth with a loopback-range address, Wine prefix of its own),
# so the media stays on this machine.
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  export IVRA_LK_WINEPREFIX="${IVRA_RUN_WINEPREFIX:-$ROOT/build/wineprefix-run}"
  exec unshare -n devserver/e2e/in_netns.sh "${run[@]}"
fi
exec "${run[@]}"
