#!/usr/bin/env bash
# Renders the application icon (packaging/icons/quendel.svg) into the PNG
# sizes installed into the hicolor theme (packaging/icons/<size>.png).
# Needs ImageMagick (convert) with SVG support; the PNGs are committed, so a
# build needs neither.
set -euo pipefail
dir=$(cd "$(dirname "$0")/icons" && pwd)
for size in 16 22 24 32 48 64 128 256; do
  convert -background none -density 384 "$dir/quendel.svg" -resize "${size}x${size}" \
    -define png:exclude-chunks=date,time "PNG32:$dir/$size.png"
done
