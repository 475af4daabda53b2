#!/usr/bin/env bash
# Installs a folder's npm packages exactly as its package-lock.json names them (npm ci), again only
# when the lock file changed since the last install.   tools/npm-ci.sh DIR [ENV=VALUE...]
set -euo pipefail
dir=$1
shift
stamp="$dir/node_modules/.ivra-lock-sha"
want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null || true)" != "$want" ]; then
  (cd "$dir" && env "$@" npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" > "$stamp"
fi
