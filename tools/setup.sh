#!/usr/bin/env bash
# Turns a fresh Debian 12 machine (as root) into a build and test machine; idempotent, and quick on a
# machine that is already set up. Steps: Debian packages, the i686 dependency builds, then every
# tools/setup.d/*.sh in name order (npm installs, certificates, ...), then the Wine prefix.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/tools/setup-packages.sh"
"$ROOT/tools/build-deps.sh"
# Native npm modules build against the headers of the installed Node.js (there is no download of
# them here): point node-gyp at them when the machine has them.
if [ -z "${npm_config_nodedir:-}" ] && command -v node >/dev/null; then
  prefix=$(dirname "$(dirname "$(readlink -f "$(command -v node)")")")
  [ -f "$prefix/include/node/node.h" ] && export npm_config_nodedir="$prefix"
fi
for step in "$ROOT"/tools/setup.d/*.sh; do
  [ -e "$step" ] || continue
  "$step"
done
"$ROOT/tools/setup-wine.sh"
