#!/usr/bin/env bash
# Builds the i686 Windows dependencies (OpenSSL 3, Opus, libvpx, libsrtp2, usrsctp, libjpeg-turbo,
# GoogleTest) from
# Debian's source packages into a cache outside the checkout, one prefix per package and version.
# A prefix with a .complete marker is reused; a new version gets a new prefix. Writes
# $CACHE/deps-i686.cmake and $CACHE/deps-i686-jpeg.cmake, which the win32 tree includes.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${IVRA_DEPS_CACHE:-/var/cache/ivra-deps}
JOBS=$(nproc)
TOOLCHAIN="$ROOT/cmake/mingw-i686.cmake"
HOST=i686-w64-mingw32
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix
mkdir -p "$CACHE"
LOG="$CACHE/build.log"
out="$CACHE/deps-i686.cmake"
# libjpeg-turbo's prefix has a file of its own: the list above is rewritten by every setup of the
# shared cache, also by those that know only its six entries.
jpeg_out="$CACHE/deps-i686-jpeg.cmake"
checked="$CACHE/.deps-checked"

# Quick path: the list of prefixes was last confirmed after the last change of Debian's package
# lists (where new source versions would come from) and of this script, and every prefix it names
# is complete; asking apt for every package's versions again would find the same prefixes.
if [ -f "$out" ] && [ -f "$jpeg_out" ] && [ -f "$checked" ] && [ ! "$0" -nt "$checked" ] &&
  [ -z "$(find /var/lib/apt/lists -maxdepth 1 -newer "$checked" -print -quit)" ]; then
  complete=1
  while read -r prefix; do
    [ -f "$prefix/.complete" ] || complete=0
  done < <(sed -n 's/^set(IVRA_[A-Z]*_PREFIX "\(.*\)")$/\1/p' "$out" "$jpeg_out")
  [ $complete = 1 ] && [ "$(grep -c '_PREFIX' "$out")" = 6 ] && [ "$(grep -c '_PREFIX' "$jpeg_out")" = 1 ] &&
    [ "$(dpkg-query -W -f='${Version}' googletest)" = "$(sed -n 's/.*googletest-\(.*\)")$/\1/p' "$out")" ] && exit 0
fi

log() { echo "deps: $*"; }

# Versions of a source package, newest first.
src_versions() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/{print $2}' | sort -u |
    while read -r v; do echo "$v"; done | sort -r -V
}

# fetch PKG VERSION DIR: downloads and unpacks the source into DIR/src; false when files are missing.
fetch() {
  local pkg=$1 ver=$2 dir=$3
  rm -rf "$dir" && mkdir -p "$dir" && cd "$dir"
  if ! apt-get source -qq --download-only "$pkg=$ver" >>"$LOG" 2>&1; then
    cd / && return 1
  fi
  local dsc; dsc=$(ls ./*.dsc | head -n 1)
  dpkg-source --no-check -x "$dsc" src >>"$LOG" 2>&1
  cd /
}

# ensure PKG BUILDFN [KEYEXTRA]: sets PREFIX to a complete prefix for PKG, building it when needed.
ensure() {
  local pkg=$1 fn=$2 extra=${3:-}
  local v
  for v in $(src_versions "$pkg"); do
    local key="$pkg-$v${extra:+-$extra}"
    PREFIX="$CACHE/$key"
    if [ -f "$PREFIX/.complete" ]; then return 0; fi
  done
  for v in $(src_versions "$pkg"); do
    local key="$pkg-$v${extra:+-$extra}"
    PREFIX="$CACHE/$key"
    local work="$CACHE/work/$key"
    log "building $pkg $v"
    if ! fetch "$pkg" "$v" "$work"; then
      log "source of $pkg $v not downloadable, trying an older version"
      continue
    fi
    rm -rf "$PREFIX"
    (cd "$work/src" && "$fn" "$PREFIX") >>"$LOG" 2>&1 || { log "build of $pkg $v failed, see $LOG"; exit 1; }
    touch "$PREFIX/.complete"
    rm -rf "$work"
    return 0
  done
  log "no buildable source version of $pkg"; exit 1
}

b_openssl() {
  # Debian's pic patch writes ELF GOT relocations into the x86 assembly, which COFF cannot hold.
  if [ -f debian/patches/pic.patch ]; then patch -R -p1 -s < debian/patches/pic.patch; fi
  CC=gcc-posix CXX=g++-posix ./Configure mingw --cross-compile-prefix=$HOST- no-shared no-pic no-tests --prefix="$1" --libdir=lib
  make -j"$JOBS" build_libs
  make install_dev
}
b_opus() {
  ./configure --host=$HOST --disable-shared --disable-doc --disable-extra-programs --prefix="$1"
  make -j"$JOBS" && make install
}
b_libvpx() {
  CROSS=$HOST- CC=$HOST-gcc-posix CXX=$HOST-g++-posix ./configure --target=x86-win32-gcc --as=nasm \
    --disable-examples --disable-tools --disable-docs --disable-unit-tests --prefix="$1"
  make -j"$JOBS" && make install
}
b_libsrtp2() {
  cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$1" -DENABLE_OPENSSL=ON -DBUILD_WITH_WARNINGS=OFF -DLIBSRTP_TEST_APPS=OFF \
    -DBUILD_SHARED_LIBS=OFF -DOPENSSL_INCLUDE_DIR="$OPENSSL_PREFIX/include" \
    -DLIB_EAY="$OPENSSL_PREFIX/lib/libcrypto.a" -DSSL_EAY="$OPENSSL_PREFIX/lib/libssl.a" \
    -DOPENSSL_ROOT_DIR="$OPENSSL_PREFIX" -DOPENSSL_USE_STATIC_LIBS=ON
  cmake --build build --target srtp2
  mkdir -p "$1/lib" "$1/include/srtp2"
  cp build/libsrtp2.a "$1/lib/"
  cp include/srtp.h crypto/include/auth.h crypto/include/cipher.h crypto/include/crypto_types.h "$1/include/srtp2/"
}
b_libusrsctp() {
  cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$1" -Dsctp_build_programs=OFF -Dsctp_build_shared_lib=OFF -Dsctp_werror=OFF \
    -Dsctp_build_fuzzer=OFF
  cmake --build build && cmake --install build
}
b_libjpeg_turbo() {
  # The static libjpeg with its SIMD code (nasm); the programs and TurboJPEG are not needed.
  cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$1" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON \
    -DREQUIRE_SIMD=ON
  cmake --build build --target jpeg-static
  mkdir -p "$1/lib" "$1/include"
  cp build/libjpeg.a "$1/lib/"
  cp jpeglib.h jerror.h jmorecfg.h build/jconfig.h "$1/include/"
}
b_googletest() {
  cmake -S /usr/src/googletest -B "$1.build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$1" -Dgtest_disable_pthreads=OFF
  cmake --build "$1.build" && cmake --install "$1.build"
  rm -rf "$1.build"
}

ensure openssl b_openssl; OPENSSL_PREFIX=$PREFIX
ensure opus b_opus; OPUS_PREFIX=$PREFIX
ensure libvpx b_libvpx; VPX_PREFIX=$PREFIX
ensure libsrtp2 b_libsrtp2 "$(basename "$OPENSSL_PREFIX")"; SRTP_PREFIX=$PREFIX
ensure libusrsctp b_libusrsctp; SCTP_PREFIX=$PREFIX
ensure libjpeg-turbo b_libjpeg_turbo; JPEG_PREFIX=$PREFIX

gtver=$(dpkg-query -W -f='${Version}' googletest)
GTEST_PREFIX="$CACHE/googletest-$gtver"
if [ ! -f "$GTEST_PREFIX/.complete" ]; then
  log "building googletest $gtver"
  rm -rf "$GTEST_PREFIX"
  b_googletest "$GTEST_PREFIX" >>"$LOG" 2>&1 || { log "build of googletest failed, see $LOG"; exit 1; }
  touch "$GTEST_PREFIX/.complete"
fi

cat > "$out.tmp" <<CM
# Written by tools/build-deps.sh
set(IVRA_OPENSSL_PREFIX "$OPENSSL_PREFIX")
set(IVRA_OPUS_PREFIX "$OPUS_PREFIX")
set(IVRA_VPX_PREFIX "$VPX_PREFIX")
set(IVRA_SRTP_PREFIX "$SRTP_PREFIX")
set(IVRA_SCTP_PREFIX "$SCTP_PREFIX")
set(IVRA_GTEST_PREFIX "$GTEST_PREFIX")
CM
cat > "$jpeg_out.tmp" <<CM
# Written by tools/build-deps.sh
set(IVRA_JPEG_PREFIX "$JPEG_PREFIX")
CM
# Replaced only when they changed: the win32 trees read them, and a newer file configures them again.
for f in "$out" "$jpeg_out"; do
  if cmp -s "$f.tmp" "$f"; then rm -f "$f.tmp"; else mv "$f.tmp" "$f"; fi
done
touch "$checked"
