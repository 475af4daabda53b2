#!/usr/bin/env bash
# Emulator of the win32 tree: runs a Windows program under Wine in the project's prefix, with no
# Wine debug output, on the caller's display or a private Xvfb, under a time limit (IVRA_TEST_TIMEOUT
# seconds, 300 by default); the program's exit code is passed through (124 on time-out).
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${IVRA_WINEPREFIX:-$ROOT/build/wineprefix}
export WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
[ -f "$WINEPREFIX/.ivra-complete" ] || "$ROOT/tools/setup-wine.sh" || exit 125
exec "$ROOT/tools/with-display.sh" timeout -k 10 "${IVRA_TEST_TIMEOUT:-300}" wine "$@"
