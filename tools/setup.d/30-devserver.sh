#!/usr/bin/env bash
# The stand-in server: its npm packages (devserver/node_modules), the test certificates it serves
# (build/devserver-tls, outside git) and the gift videos (build/gifts). Idempotent: skips what is
# already in place.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DEV="$ROOT/devserver"

# npm packages, reinstalled only when the lock file changed (better-sqlite3 compiles from source).
"$ROOT/tools/npm-ci.sh" "$DEV"

"$DEV/tools/make-test-certs.sh" "${IVRA_DEVSERVER_TLS_DIR:-$ROOT/build/devserver-tls}"

# The gift videos and their catalogue: made here and by the build, never by the server while it
# answers requests. Files whose description did not change are kept (about a minute the first time).
python3 "$ROOT/tools/gifts/make_gifts.py" "$ROOT/assets/gifts/gifts.json" "${IVRA_GIFTS_DIR:-$ROOT/build/gifts}"
