#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (MinGW-w64) from Debian's own qt6-base source:
# Core, Gui, Widgets, Network, Test and the windows/offscreen platform
# plugins. About 35 minutes on 2 cores. Usage: build-qt.sh WORKDIR PREFIX
# Needs a deb-src entry and scripts/windows/install-deps.sh's packages.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=${1:?work folder}
prefix=${2:?install prefix}
mkdir -p "$work" && cd "$work"
[ -d qtbase-src ] || { apt-get source --download-only qt6-base && dpkg-source -x qt6-base_*.dsc qtbase-src; }
# Qt 6.4 uses the DirectWrite font database whenever directwrite3 is on, but
# compiles it only with direct2d; direct2d must be off here, so guard its use
# the same way.
grep -q 'directwrite3) && QT_CONFIG(direct2d)' qtbase-src/src/plugins/platforms/windows/qwindowsintegration.cpp ||
  patch -d qtbase-src -p1 <"$here/qwindows-directwrite3-needs-direct2d.patch"
mkdir -p qtbase-build && cd qtbase-build
# tabletevent: Debian's +dfsg tarball drops src/3rdparty/wintab. Every
# third-party library is Qt's bundled copy, so nothing of the build machine
# leaks in.
cmake -G Ninja ../qtbase-src \
  -DCMAKE_TOOLCHAIN_FILE="$here/../../cmake/windows-toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_pkg_config=OFF -DFEATURE_dbus=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
  -DFEATURE_testlib=ON -DFEATURE_network=ON -DFEATURE_gui=ON -DFEATURE_widgets=ON \
  -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_androiddeployqt=OFF \
  -DFEATURE_openssl=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF \
  -DFEATURE_brotli=OFF -DFEATURE_libproxy=OFF -DFEATURE_fontconfig=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF
ninja -j"$(($(nproc) < 2 ? $(nproc) : 2))"
cmake --install .
x86_64-w64-mingw32-strip --strip-unneeded "$prefix"/bin/*.dll "$prefix"/plugins/*/*.dll
