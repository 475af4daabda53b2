#!/usr/bin/env bash
# npm packages of the rtc interop tests (werift, ws, playwright-core), installed into rtc/interop
# exactly as its lock file names them; reinstalled only when the lock file changed.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
"$ROOT/tools/npm-ci.sh" "$ROOT/rtc/interop"
