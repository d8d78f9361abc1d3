#!/usr/bin/env bash
# Builds the libraries Quotray needs for 64-bit Windows (MinGW-w64) from
# Debian's own source packages, into a prefix outside the source tree:
#   QUOTRAY_WINDOWS_DEPS  the prefix (default: build/windows-deps); keep it
#                         between runs, or point several clones at one copy
#   QUOTRAY_WINDOWS_QT    a Qt for MinGW archive (qt6-*-mingw-w64-x86_64.tar.xz);
#                         default: the one in ../shared/windows next to the
#                         repository when it is there
# Idempotent: a step whose result is there is skipped. Prints the prefix.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=${QUOTRAY_WINDOWS_DEPS:-$root/build/windows-deps}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
src="$prefix/src"
mkdir -p "$src"
jobs=$(($(nproc) < 2 ? $(nproc) : 2))
toolchain="$root/cmake/windows-toolchain.cmake"
triple=x86_64-w64-mingw32

log() { echo "windows/deps: $*" >&2; }

# The source package NAME unpacked under $src/NAME-src (once).
unpack() {
  local name=$1 dir="$src/$1-src"
  if [ ! -d "$dir" ]; then
    log "fetching the Debian source of $name"
    (cd "$src" && apt-get source --download-only -qq "$name" >/dev/null &&
      dpkg-source -x --no-check "$(ls -t "${name}"_*.dsc | head -1)" "$dir" >/dev/null)
  fi
  echo "$dir"
}

done_mark() { echo "$prefix/.built-$1"; }

# Configures, builds and installs a CMake project for Windows.
cmake_build() {
  local name=$1 dir=$2
  shift 2
  local build="$src/$name-build"
  log "building $name"
  nice -n 5 cmake -S "$dir" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUOTRAY_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$src/$name.log"
  nice -n 5 cmake --build "$build" -j "$jobs" >>"$src/$name.log"
  cmake --install "$build" >>"$src/$name.log"
  touch "$(done_mark "$name")"
}

# ---- Qt -------------------------------------------------------------------
qt_dir="$prefix/qt6-mingw-w64"
if [ ! -f "$qt_dir/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  archive=${QUOTRAY_WINDOWS_QT:-}
  if [ -z "$archive" ]; then
    archive=$(ls "$root"/../shared/windows/qt6-*-mingw-w64-x86_64.tar.xz 2>/dev/null | head -1 || true)
  fi
  if [ -n "$archive" ] && [ -f "$archive" ]; then
    log "unpacking Qt from $archive"
    tar -xJf "$archive" -C "$prefix"
  else
    log "no Qt archive: building Qt from Debian's qt6-base source (about 35 minutes on 2 cores)"
    nice -n 5 bash "$root/scripts/windows/build-qt.sh" "$src/qt" "$qt_dir"
  fi
fi

# ---- zlib: Debian ships it for MinGW ---------------------------------------
[ -f "/usr/$triple/include/zlib.h" ] || { log "zlib for MinGW missing: run scripts/windows/install-deps.sh"; exit 1; }

# ---- header-only and small libraries ---------------------------------------
[ -f "$(done_mark nlohmann-json)" ] || cmake_build nlohmann-json "$(unpack nlohmann-json3)" \
  -DJSON_BuildTests=OFF -DJSON_Install=ON

[ -f "$(done_mark fmt)" ] || cmake_build fmt "$(unpack fmtlib)" \
  -DFMT_TEST=OFF -DFMT_DOC=OFF -DBUILD_SHARED_LIBS=OFF

[ -f "$(done_mark spdlog)" ] || cmake_build spdlog "$(unpack spdlog)" \
  -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_SHARED=OFF -DSPDLOG_BUILD_EXAMPLE=OFF \
  -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF -DCMAKE_PREFIX_PATH="$prefix"

[ -f "$(done_mark uchardet)" ] || cmake_build uchardet "$(unpack uchardet)" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC=ON -DBUILD_BINARY=OFF

[ -f "$(done_mark googletest)" ] || cmake_build googletest "$(unpack googletest)" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF

# libdeflate: only its gzip reader, a handful of sources, built as they are
# (its own Makefile would build the compressor and the programs as well).
if [ ! -f "$(done_mark libdeflate)" ]; then
  dir=$(unpack libdeflate)
  log "building libdeflate"
  build="$src/libdeflate-build"
  mkdir -p "$build" "$prefix/lib/pkgconfig" "$prefix/include"
  for f in lib/deflate_decompress.c lib/gzip_decompress.c lib/crc32.c lib/utils.c lib/x86/cpu_features.c; do
    nice -n 5 "$triple-gcc-posix" -O2 -I"$dir" -c "$dir/$f" -o "$build/$(basename "$f" .c).o"
  done
  rm -f "$prefix/lib/libdeflate.a"
  "$triple-ar" rcs "$prefix/lib/libdeflate.a" "$build"/*.o
  install -m 644 "$dir/libdeflate.h" "$prefix/include/libdeflate.h"
  cat >"$prefix/lib/pkgconfig/libdeflate.pc" <<EOF
Name: libdeflate
Description: gzip reader (decompression only)
Version: $(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[^"]*"\(.*\)"/\1/p' "$dir/libdeflate.h")
Libs: -L$prefix/lib -ldeflate
Cflags: -I$prefix/include
EOF
  touch "$(done_mark libdeflate)"
fi

# libxml2 without iconv (there is none for MinGW): the program hands it UTF-8.
[ -f "$(done_mark libxml2)" ] || cmake_build libxml2 "$(unpack libxml2)" \
  -DBUILD_SHARED_LIBS=ON -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF \
  -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF \
  -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_THREADS=ON

# curl over Schannel: the Windows certificate store, no OpenSSL in the product.
[ -f "$(done_mark curl)" ] || cmake_build curl "$(unpack curl)" \
  -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON \
  -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF \
  -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DENABLE_MANUAL=OFF \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_DISABLE_LDAP=ON

# ---- the test fixture server: OpenSSL and cpp-httplib (tests only) ---------
if [ ! -f "$(done_mark openssl)" ]; then
  dir=$(unpack openssl)
  log "building openssl (test fixture server only)"
  # Only what a TLS 1.2/1.3 server with an ECDSA test CA needs: the full
  # library takes several times as long to build.
  (cd "$dir" && nice -n 5 ./Configure mingw64 no-shared no-tests no-engine no-dso no-legacy \
    no-module no-comp no-ui-console no-ocsp no-cms no-ts no-srp no-idea no-seed no-camellia \
    no-aria no-sm2 no-sm3 no-sm4 no-whirlpool no-rc2 no-rc4 no-rc5 no-md4 no-mdc2 no-rmd160 \
    no-bf no-cast no-siphash no-ct no-rfc3779 no-cmp no-srtp no-ssl3 no-dtls no-sctp no-dsa \
    no-des no-scrypt no-blake2 no-gost no-psk no-nextprotoneg no-async no-afalgeng no-capieng \
    no-padlockeng --cross-compile-prefix=$triple- --prefix="$prefix" --libdir=lib >"$src/openssl.log" &&
    nice -n 5 make -j "$jobs" build_libs >>"$src/openssl.log" &&
    make install_dev >>"$src/openssl.log")
  touch "$(done_mark openssl)"
fi

if [ ! -f "$(done_mark cpp-httplib)" ]; then
  dir=$(unpack cpp-httplib)
  install -D -m 644 "$dir/httplib.h" "$prefix/include/httplib.h"
  touch "$(done_mark cpp-httplib)"
fi

echo "$prefix"
