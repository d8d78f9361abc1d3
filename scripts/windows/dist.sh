#!/usr/bin/env bash
# Lays out the self-contained Windows folder from the build's bundle folder:
# the two programs, their DLLs, Qt's plugins and Korean translation, and the
# shipped files. Usage: dist.sh BUNDLE_DIR DEST_DIR
set -euo pipefail
bundle=${1:?bundle folder}
dest=${2:?destination folder}
for f in quotray.exe quotray-tool.exe icon.ico tray.ico market-calendar.txt tickers/kr.json platforms/qwindows.dll \
  styles/qwindowsvistastyle.dll imageformats/qico.dll translations/qtbase_ko.qm; do
  [ -f "$bundle/$f" ] || { echo "dist: $bundle/$f is missing" >&2; exit 1; }
done
# Laid out again only when the bundle changed since (make test-windows asks
# for it after make windows and make windows-installer did).
stamp="$dest.stamp"
if [ -f "$stamp" ] && [ -d "$dest" ] && [ -z "$(find "$bundle" "$0" -newer "$stamp" -print -quit)" ]; then
  echo "dist: $dest is up to date" >&2
  exit 0
fi
rm -rf "$dest" "$stamp"
mkdir -p "$dest"
cp -a "$bundle"/. "$dest"/
# Debug information stays in the build folder.
x86_64-w64-mingw32-strip --strip-unneeded "$dest"/*.exe
touch "$stamp"
echo "dist: $(du -sh "$dest" | cut -f1) in $dest" >&2
