#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: does nothing when all are present.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build clang lld llvm libclang-rt-14-dev
  mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  nasm pkg-config dpkg-dev devscripts curl ca-certificates xz-utils
  libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev
  libssl-dev libopus-dev libvpx-dev libsrtp2-dev libusrsctp-dev
  wine wine32:i386 xvfb xauth x11-utils
  fonts-wine fonts-noto-core fonts-noto-ui-core fonts-noto-color-emoji
  librsvg2-bin sox ffmpeg webp imagemagick
)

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
for p in "${PKGS[@]}"; do
  name=${p%%:*}; arch=${p#*:}; [ "$arch" = "$p" ] && arch=""
  q=$name; [ -n "$arch" ] && q="$name:$arch"
  if ! dpkg-query -W -f='${Status}' "$q" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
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
