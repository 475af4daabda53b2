#!/usr/bin/env bash
# The project's run command: sets everything up, builds what the program needs (Ivra.exe with its
# asset pack, and the encryption library), starts the stand-in server on loopback and runs Ivra.exe
# under Wine against it (in a private Xvfb when there is no display), until every program of the
# run has ended, also one that restarted itself after a language change.
#   tools/run.sh [--clients N] [Ivra.exe switches...]
# --clients N (1 to 4, default 1) runs N programs against the same stand-in, each with a data folder
# of its own; "{n}" in a switch becomes the program's number (tools/run-programs.sh).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
clients=1
case "${1:-}" in
  --clients) clients=${2:-}; shift 2 || shift ;;
  --clients=*) clients=${1#--clients=}; shift ;;
esac
if ! [[ "$clients" =~ ^[1-4]$ ]]; then
  echo "run.sh: --clients takes a number from 1 to 4" >&2
  exit 2
fi
# IVRA_RUN_SKIP_BUILD=1: the tree is built already (the run command's own tests run it that way).
if [ "${IVRA_RUN_SKIP_BUILD:-0}" != 1 ]; then
  tools/setup.sh
  # A configured tree configures itself again when a CMake file changed.
  [ -f build/win32/build.ninja ] || cmake --preset win32 >/dev/null
  # Only what a run needs; the test command builds the rest (test programs, the installer).
  cmake --build --preset win32 --target Ivra ivra_private_mls
fi
# The stand-in server on free loopback ports for the length of the run, with its media server over
# a Janus of its own; the program talks to it over plain HTTP on 127.0.0.1.
export IVRA_RUN_TIMEOUT=${IVRA_RUN_TIMEOUT:-86400}
# A living room to walk into: simulated members chatting in lobby-cafe (IVRA_DEVSERVER_SIMULATE=0 turns it off).
export IVRA_DEVSERVER_SIMULATE=${IVRA_DEVSERVER_SIMULATE:-lobby-cafe}
# The service as it runs: private chats over the encrypted text transport (0 turns it off).
export IVRA_DEVSERVER_PRIVATE_TEXT=${IVRA_DEVSERVER_PRIVATE_TEXT:-1}
# Wine has no microphone and no camera here: a test tone and a moving test pattern stand in for them
# (IVRA_VOICE_TEST=0 and IVRA_CAM_TEST=0 use the machine's devices instead).
export IVRA_VOICE_TEST=${IVRA_VOICE_TEST:-1}
export IVRA_CAM_TEST=${IVRA_CAM_TEST:-1}
run=(devserver/tools/with-devserver.sh --wine --media tools/run-programs.sh "$clients" "$@")
# Janus gathers no ICE candidates on loopback interfaces: as root the run goes into a network
# namespace of its own (loopback and a veth with a loopback-range address, Wine prefix of its own),
# so the media stays on this machine.
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  export IVRA_LK_WINEPREFIX="${IVRA_RUN_WINEPREFIX:-$ROOT/build/wineprefix-run}"
  export IVRA_RUN_NETNS=1
  exec unshare -n devserver/e2e/in_netns.sh "${run[@]}"
fi
exec "${run[@]}"
