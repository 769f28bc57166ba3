#!/bin/sh
# Builds the INI fuzz targets with clang's libFuzzer and runs each for the
# given number of seconds (default 60). Not part of the test suite.
#   tests/fuzz/run.sh [seconds]
set -eu
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${FUZZ_OUT:-$root/build-fuzz}
mkdir -p "$out"
flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$root/platform"
for target in ini_parse_fuzzer ini_write_fuzzer; do
    clang++ $flags "$here/$target.cpp" "$root/platform/ini_document.cpp" "$root/platform/cp1252.cpp" \
        -o "$out/$target"
done
for target in ini_parse_fuzzer ini_write_fuzzer; do
    mkdir -p "$out/corpus-$target"
    echo "== $target: $seconds s"
    (cd "$out" && "./$target" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
        "corpus-$target")
done
