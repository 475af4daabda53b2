#!/usr/bin/env bash
# npm fonts that the pack's pages embed (Tajawal, Font Awesome Free), installed into assets/fonts
# exactly as its lock file names them; reinstalled only when the lock file changed.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
"$ROOT/tools/npm-ci.sh" "$ROOT/assets/fonts"
