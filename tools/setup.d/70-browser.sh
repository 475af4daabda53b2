#!/usr/bin/env bash
# The embedded browser's tests: Debian's Chromium comes from tools/packages.txt; the page test
# harness needs playwright-core from npm (tests/pages/node_modules, outside git). It never
# downloads a browser of its own. Idempotent: skips the install when the lock file is unchanged.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PAGES="$ROOT/tests/pages"
command -v chromium >/dev/null || { echo "70-browser: chromium is missing (tools/packages.txt)" >&2; exit 1; }
stamp="$PAGES/node_modules/.ivra-lock-sha"
want=$(sha256sum "$PAGES/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null || true)" != "$want" ]; then
  (cd "$PAGES" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" > "$stamp"
fi
