#!/usr/bin/env bash
# Start-up with a running wineserver (the registry read through the agent)
# against start-up on the same prefix without one (the files read): the
# program's start-up path (startup_quendel) on a fresh 64-bit prefix that
# holds one account, median wall time over several runs of each.
# Needs wine and wine64. Usage: bench/startup/live_wine.sh [build folder] [runs]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
runs=${2:-9}
cmake --build "$build" --target startup_quendel quendel-agents >/dev/null

tmp=$(mktemp -d)
export QUENDEL_BENCH_DIR=$tmp/bench WINEPREFIX=$tmp/bench/prefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= QT_QPA_PLATFORM=offscreen
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$QUENDEL_BENCH_DIR"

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

measure() {  # -> median wall seconds of $runs start-ups
  "$build/bin/startup_quendel" >/dev/null  # warm the caches
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$build/bin/startup_quendel" >/dev/null
    end=$(date +%s%N)
    awk -v s="$start" -v e="$end" 'BEGIN {printf "%.4f\n", (e - s) / 1e9}'
  done | sort -n | awk '{w[NR]=$1} END {print w[int((NR+1)/2)]}'
}

files=$(measure)
setsid wineserver -p >/dev/null 2>&1 </dev/null
live=$(measure)
wineserver -k
echo "start-up without a server (files):    ${files} s"
echo "start-up with a server (agent):       ${live} s"
awk -v f="$files" -v l="$live" 'BEGIN {printf "ratio: %.2f\n", l / f}'
