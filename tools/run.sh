#!/usr/bin/env bash
# The project's run command: sets everything up, builds the win32 tree, starts the stand-in server on
# loopback and runs Ivra.exe under Wine against it (in a private Xvfb when there is no display).
# Extra arguments go to Ivra.exe.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
tools/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32
# The stand-in server on free loopback ports for the length of the run; the program talks to it
# over plain HTTP on 127.0.0.1.
export IVRA_RUN_TIMEOUT=${IVRA_RUN_TIMEOUT:-86400}
exec devserver/tools/with-devserver.sh --wine bash -c \
  'IVRA_TEST_TIMEOUT=$IVRA_RUN_TIMEOUT exec tools/wine-run.sh build/win32/bin/Ivra.exe --server "http://127.0.0.1:$IVRA_DEVSERVER_HTTP" "$@"' \
  ivra "$@"
