#!/usr/bin/env bash
# The embedded browser's tests: Debian's Chromium comes from tools/packages.txt; the page test
# harness needs playwright-core from npm (tests/pages/node_modules, outside git). It never
# downloads a browser of its own. Idempotent: skips the install when the lock file is unchanged.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PAGES="$ROOT/tests/pages"
command -v chromium >/dev/null || { echo "70-browser: chromium is missing (tools/packages.txt)" >&2; exit 1; }
"$ROOT/tools/npm-ci.sh" "$PAGES" PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
