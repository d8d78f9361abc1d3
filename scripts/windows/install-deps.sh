#!/usr/bin/env bash
# Installs the Debian packages needed to cross-build Quotray for Windows and
# to run and test the Windows build under Wine. Kept apart from the Linux
# dependencies: these are large and only the Windows targets need them.
# Idempotent: only missing packages are installed, and the package lists are
# refreshed at most once per run, only when something is missing.
set -euo pipefail

PACKAGES=(
  # the cross compiler (posix threads: std::thread needs them) and its tools
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  # host moc/rcc/uic of the same Qt version as the Windows Qt
  qt6-base-dev-tools
  # Qt's own translations (qtbase_ko.qm is shipped beside the programs)
  qt6-translations-l10n
  # source packages of the libraries built for MinGW
  dpkg-dev
  # running and testing the Windows programs
  wine wine64 fonts-wine
  # the installer
  nsis
  # packing the portable folder
  zip
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# apt-get source needs the source index of the distribution's main archive.
SRC_LIST=/etc/apt/sources.list.d/quotray-deb-src.sources
need_update=0
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$codename" | $SUDO tee "$SRC_LIST" >/dev/null
  need_update=1
fi

if [ ${#missing[@]} -eq 0 ] && [ $need_update -eq 0 ]; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
APT=(apt-get -o DPkg::Lock::Timeout=600)
$SUDO "${APT[@]}" update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "windows/install-deps: installing ${missing[*]}" >&2
  $SUDO "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
