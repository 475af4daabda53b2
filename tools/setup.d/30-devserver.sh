#!/usr/bin/env bash
# The stand-in server: its npm packages (devserver/node_modules) and the test certificates it serves
# (build/devserver-tls, outside git). Idempotent: skips what is already in place.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DEV="$ROOT/devserver"

# npm packages, reinstalled only when the lock file changed (better-sqlite3 compiles from source).
"$ROOT/tools/npm-ci.sh" "$DEV"

"$DEV/tools/make-test-certs.sh" "${IVRA_DEVSERVER_TLS_DIR:-$ROOT/build/devserver-tls}"
