#!/usr/bin/env bash
# Renders resources/icon.ico and resources/tray.ico from their SVG sources
# (sizes 16 to 256). Needs rsvg-convert (librsvg2-bin) and ImageMagick; the
# rendered files are committed, so the build never runs this.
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
