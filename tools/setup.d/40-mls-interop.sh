#!/usr/bin/env bash
# npm packages of the MLS interoperability test (mls/interop/node_modules: ts-mls and the curve
# library it needs for P-256). Idempotent: reinstalls only when the lock file changed.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DIR="$ROOT/mls/interop"
stamp="$DIR/node_modules/.ivra-lock-sha"
want=$(sha256sum "$DIR/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null || true)" != "$want" ]; then
  (cd "$DIR" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" > "$stamp"
fi
