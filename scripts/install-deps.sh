#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Quotray.
# Idempotent: only missing packages are installed, and the package lists
# are refreshed at most once per run, only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang clang-format clang-tidy
  libclang-rt-14-dev
  # libraries
  qt6-base-dev qt6-qpa-plugins libqt6dbus6 libgl-dev qt6-translations-l10n
  nlohmann-json3-dev libspdlog-dev libfmt-dev
  # the global key on X11: a key grab on Qt's xcb connection
  libxcb1-dev libxcb-keysyms1-dev x11proto-dev
  libcurl4-openssl-dev libdeflate-dev libxml2-dev libuchardet-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev libssl-dev openssl zlib1g-dev
  tzdata
  # end-to-end tests: display, tray host, session bus, input, screenshots, fonts
  xvfb xauth trayer xdotool x11-utils dbus dbus-x11 imagemagick fonts-noto-cjk
  python3
  # end-to-end tests: another X client holding a key grab
  python3-xlib
  # end-to-end tests: the program's wall clock set while it runs
  libfaketime
  # the .deb (CPack reads the executables' libraries with file and
  # dpkg-shlibdeps) and its checks: lintian and the two validators; gio
  # launches the autostart entries as a desktop session does
  dpkg-dev file lintian desktop-file-utils appstream libglib2.0-bin
  # bench/compare.sh: the reference page reader, the peer tray program
  # (PyQt6 + requests + BeautifulSoup) and the wall clock moved into a
  # market session (libfaketime)
  python3-bs4 python3-pyqt6 python3-requests libfaketime
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
