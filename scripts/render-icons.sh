#!/usr/bin/env bash
# Renders the icons from their SVG sources: resources/icon.ico and
# resources/tray.ico (sizes 16 to 256), and the application icon's PNGs for
# the Linux icon theme (resources/hicolor/NxN/apps/quotray.png). Needs
# rsvg-convert (librsvg2-bin) and ImageMagick; the rendered files are
# committed, so the build never runs this.
set -euo pipefail
cd "$(dirname "$0")/../resources"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for name in icon tray; do
  pngs=()
  for size in 256 128 64 48 32 24 16; do
    rsvg-convert -w "$size" -h "$size" "$name.svg" -o "$tmp/$name-$size.png"
    pngs+=("$tmp/$name-$size.png")
  done
  convert "${pngs[@]}" "$name.ico"
done
# The theme's PNGs carry no time stamps or comments, so a render of an
# unchanged SVG leaves them byte for byte the same.
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" icon.svg -o "$tmp/app-$size.png"
  convert "$tmp/app-$size.png" -strip "hicolor/${size}x${size}/apps/quotray.png"
done
