#!/usr/bin/env bash
# Takes docs/screenshot.png: the main window on a copy of the demo prefix,
# under Xvfb (xvfb-run, xwininfo and ImageMagick's import/convert, which it
# installs first when they are missing).
# Usage: docs/screenshot.sh [path of ICQ-Quendel]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" --screenshot
program=${1:-$top/build/bin/ICQ-Quendel}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/prefix"
cp "$top/examples/demo-prefix/"*.reg "$work/prefix/"
WINEPREFIX="$work/prefix" xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  "$0" & pid=$!
  sleep 4
  geometry=$(xwininfo -root -tree | sed -n "s/.*\"Marviks Quendel.*)  *\([0-9]*x[0-9]*+[0-9]*+[0-9]*\) .*/\1/p" | head -n 1)
  import -window root "$1/root.png"
  convert "$1/root.png" -crop "$geometry" +repage "$1/window.png"
  kill "$pid"' "$program" "$work"
cp "$work/window.png" "$top/docs/screenshot.png"
echo "docs/screenshot.png written"
