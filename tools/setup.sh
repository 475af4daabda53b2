#!/usr/bin/env bash
# Turns a fresh Debian 12 machine (as root) into a build and test machine; idempotent, and quick on a
# machine that is already set up. Steps: Debian packages, the i686 dependency builds, then every
# tools/setup.d/*.sh in name order (npm installs, certificates, ...), then the Wine prefix.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/tools/setup-packages.sh"
"$ROOT/tools/build-deps.sh"
for step in "$ROOT"/tools/setup.d/*.sh; do
  [ -e "$step" ] || continue
  "$step"
done
"$ROOT/tools/setup-wine.sh"
