#!/usr/bin/env bash
# Compares the program's start-up (startup_quendel: seven windows, the
# main window filled from a copy of the Wine fixtures) with a bare Qt
# window (startup_bare), both offscreen: wall time and peak memory (RSS)
# over several runs, measured with /usr/bin/time. Then the same start-up on
# the 20.8 MB hive of a real prefix against the small fixture (goal: at most
# 1.2 times the time and 5 MB more memory).
# Usage: bench/startup/run.sh [build folder] [runs]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
runs=${2:-15}
cmake --build "$build" --target startup_quendel startup_bare >/dev/null
export QT_QPA_PLATFORM=offscreen

measure() {  # program -> lines "seconds kilobytes"
  local program=$1 start end
  "$program" >/dev/null 2>&1  # warm the file cache
  for _ in $(seq "$runs"); do
    # Wall time to the nanosecond around the run (time's %e has 10 ms
    # steps); time gives the peak RSS.
    start=$(date +%s%N)
    /usr/bin/time -o "$tmp/one" -f '%M' "$program" >/dev/null 2>&1
    end=$(date +%s%N)
    echo "$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.4f", (e - s) / 1e9}') $(tail -n 1 "$tmp/one")"
  done
}

summary() {  # median wall, median peak RSS
  sort -n -k1 "$1" | awk '{w[NR]=$1} END {print w[int((NR+1)/2)]}'
  sort -n -k2 "$1" | awk '{m[NR]=$2} END {print m[int((NR+1)/2)]}'
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The program folder and a copy of the Wine fixtures, prepared once: the
# start-up reads them and writes nothing.
mkdir -p "$tmp/bench/prefix" "$tmp/large/prefix"
cp "$top/tests/data/wine/user.reg" "$top/tests/data/wine/system.reg" "$tmp/bench/prefix/"
cp "$top/tests/data/wine/system.reg" "$tmp/large/prefix/"
xz -dc "$top/tests/data/wine/large-user.reg.xz" >"$tmp/large/prefix/user.reg"
export QUENDEL_BENCH_DIR=$tmp/bench
# Interleave the two programs so that load on the machine hits both alike.
for _ in 1 2 3; do
  measure "$build/bin/startup_bare" >>"$tmp/bare"
  measure "$build/bin/startup_quendel" >>"$tmp/quendel"
  QUENDEL_BENCH_DIR=$tmp/large measure "$build/bin/startup_quendel" >>"$tmp/large-runs"
done
read -r bare_wall bare_rss < <(summary "$tmp/bare" | paste -sd' ')
read -r q_wall q_rss < <(summary "$tmp/quendel" | paste -sd' ')
echo "runs: $((runs * 3)) each (median)"
printf 'bare Qt window : %6.4f s  %7d KiB peak RSS\n' "$bare_wall" "$bare_rss"
printf 'Quendel start  : %6.4f s  %7d KiB peak RSS\n' "$q_wall" "$q_rss"
awk -v a="$q_wall" -v b="$bare_wall" -v c="$q_rss" -v d="$bare_rss" 'BEGIN {
  printf "ratio          : %6.2fx wall (goal <= 1.2)  %5.2fx memory (goal <= 1.3)\n", a / b, c / d }'
read -r l_wall l_rss < <(summary "$tmp/large-runs" | paste -sd' ')
printf 'on 20.8 MB hive: %6.4f s  %7d KiB peak RSS\n' "$l_wall" "$l_rss"
awk -v a="$l_wall" -v b="$q_wall" -v c="$l_rss" -v d="$q_rss" 'BEGIN {
  printf "ratio          : %6.2fx wall (goal <= 1.2)  %+5.1f MB memory (goal <= +5)\n", a / b, (c - d) / 1024 }'
