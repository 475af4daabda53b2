#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: does nothing when all are present.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
mapfile -t PKGS < <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' "$HERE/packages.txt" | grep -v '^$')

need_update=0
if [ "$(dpkg --print-foreign-architectures | grep -c '^i386$' || true)" = 0 ]; then
  dpkg --add-architecture i386
  need_update=1
fi
# Source packages for the i686 dependency builds.
if ! grep -rqs 'deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  cat > /etc/apt/sources.list.d/ivra-src.sources <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

missing=()
# Node.js may come from another repository that bundles npm; only ask Debian for it when absent.
command -v node >/dev/null || PKGS+=(nodejs npm)
# One query for all packages (a query each took a second): the installed ones, as name or name:arch.
declare -A installed=()
while read -r pkg arch status; do
  [ "$status" = "install ok installed" ] || continue
  installed[$pkg]=1
  installed[$pkg:$arch]=1
done < <(dpkg-query -W -f='${Package} ${Architecture} ${Status}\n' 2>/dev/null)
for p in "${PKGS[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ] && [ $need_update = 0 ]; then
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
