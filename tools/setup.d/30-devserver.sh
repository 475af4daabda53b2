#!/usr/bin/env bash
# The stand-in server: its npm packages (devserver/node_modules) and the test certificates it serves
# (build/devserver-tls, outside git). Idempotent: skips what is already in place.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DEV="$ROOT/devserver"

# npm packages, reinstalled only when the lock file changed (better-sqlite3 compiles from source).
stamp="$DEV/node_modules/.ivra-lock-sha"
want=$(sha256sum "$DEV/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null || true)" != "$want" ]; then
  (cd "$DEV" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" > "$stamp"
fi

"$DEV/tools/make-test-certs.sh" "${IVRA_DEVSERVER_TLS_DIR:-$ROOT/build/devserver-tls}"
