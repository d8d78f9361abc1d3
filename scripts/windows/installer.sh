#!/usr/bin/env bash
# Builds dist/Quotray-<version>-setup.exe from the Windows dist folder with
# NSIS. The version is the CMake project's (read from the Windows build).
# Usage: installer.sh DIST_FOLDER OUT_FOLDER [BUILD_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "${1:?dist folder}" && pwd)
out=${2:?output folder}
build=${3:-$here/../../build/windows}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "installer: no project version in $build/CMakeCache.txt" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
# The uninstaller's list: every installed file, then the folders deepest first.
list=$(mktemp --suffix=.nsh)
trap 'rm -f "$list"' EXIT
(cd "$src" && find . -type f | sed 's|^\./||' | sort | while read -r f; do
  printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
done
cd "$src" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r | while read -r d; do
  printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"
done) >"$list"
setup="$out/Quotray-$version-setup.exe"
# Made again only when the folder or the script changed since.
if [ -f "$setup" ] && [ -z "$(find "$src" "$here/quotray.nsi" "$0" -newer "$setup" -print -quit)" ]; then
  echo "installer: $setup is up to date" >&2
  exit 0
fi
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSRCDIR="$src" -DOUTFILE="$setup" -DFILELIST="$list" \
  "$here/quotray.nsi"
echo "installer: $setup ($(du -h "$setup" | cut -f1))" >&2
