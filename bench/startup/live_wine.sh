#!/usr/bin/env bash
# Start-up with a running wineserver (the registry read through the agent)
# against start-up on the same prefix without one (the files read): the
# program's start-up path (startup_quendel) on a fresh 64-bit prefix that
# holds one account, and on a copy of it whose Wine does not run. The two
# take turns, so that load on the machine hits both alike; median wall time
# of each and the spread of the ratio over the rounds (goal: at most 1.2).
# Needs wine and wine64. Usage: bench/startup/live_wine.sh [build folder] [runs]
# Offscreen unless QT_QPA_PLATFORM says otherwise; under a display, for
# example: QT_QPA_PLATFORM=xcb xvfb-run -a bench/startup/live_wine.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
runs=${2:-9}
cmake --build "$build" --target startup_quendel quendel-agents >/dev/null

tmp=$(mktemp -d)
export WINEPREFIX=$tmp/live/prefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
[[ $QT_QPA_PLATFORM != offscreen ]] || export DISPLAY=
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/live" "$tmp/files"

echo "Making the prefix and its account (takes a while)"
wine wineboot -i >/dev/null 2>&1
owners='HKCU\Software\Mirabilis\ICQ\NewOwners'
wine reg add "$owners" /v LastOwner /t REG_DWORD /d 123456 /f >/dev/null
wine reg add "$owners\\123456" /v Name /t REG_SZ /d Home /f >/dev/null
for n in 1 2 3; do
  wine reg add "$owners\\123456\\CustomStatusList\\$n" /v Name /t REG_SZ /d "Eintrag $n" /f >/dev/null
  wine reg add "$owners\\123456\\CustomStatusList\\$n" /v On /t REG_DWORD /d 1 /f >/dev/null
done
wineserver -w  # the server saves the hives as it ends
# The copy is another folder, so no server runs for it.
cp -a "$WINEPREFIX" "$tmp/files/prefix"
setsid wineserver -p >/dev/null 2>&1 </dev/null

start() {  # bench folder -> wall seconds of one start-up
  local start end
  start=$(date +%s%N)
  if ! QUENDEL_BENCH_DIR=$1 "$build/bin/startup_quendel" >/dev/null 2>"$tmp/errors"; then
    echo "start-up in $1 failed:" >&2
    cat "$tmp/errors" >&2
    return 1
  fi
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN {printf "%.4f\n", (e - s) / 1e9}'
}

# Warms the caches and starts the server's side of Wine.
start "$tmp/files" >/dev/null
start "$tmp/live" >/dev/null
for round in $(seq "$runs"); do
  # Each goes first in every other round.
  if ((round % 2)); then
    f=$(start "$tmp/files")
    l=$(start "$tmp/live")
  else
    l=$(start "$tmp/live")
    f=$(start "$tmp/files")
  fi
  echo "$f $l"
done >"$tmp/rounds"
wineserver -k

median() { sort -n | awk '{w[NR]=$1} END {print w[int((NR+1)/2)]}'; }
files=$(cut -d' ' -f1 "$tmp/rounds" | median)
live=$(cut -d' ' -f2 "$tmp/rounds" | median)
echo "rounds: $runs, platform: $QT_QPA_PLATFORM, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "start-up without a server (files):    ${files} s"
echo "start-up with a server (agent):       ${live} s"
awk '{r = $2 / $1; if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r}
  END {printf "per round: %.2f-%.2f\n", lo, hi}' "$tmp/rounds"
awk -v f="$files" -v l="$live" 'BEGIN {printf "ratio: %.2f (goal <= 1.2)\n", l / f}'
