#!/usr/bin/env bash
# npm packages of the rtc interop tests (werift, ws, playwright-core), installed into rtc/interop.
set -euo pipefail
DIR=$(cd "$(dirname "$0")/../../rtc/interop" && pwd)
stamp="$DIR/node_modules/.ivra-installed"
if [ -f "$stamp" ] && [ "$stamp" -nt "$DIR/package.json" ]; then exit 0; fi
(cd "$DIR" && npm install --no-audit --no-fund --loglevel=error)
touch "$stamp"
