#!/bin/sh
# Builds the libFuzzer target for the Wine registry file reader with clang
# (address and undefined-behaviour sanitizers) and runs it.
#   tests/fuzz/run_wine_reg_fuzz.sh [seconds]   (default 60; FUZZ_MAX_LEN limits input size)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
out=${FUZZ_OUT:-$root/build-fuzz}
mkdir -p "$out/corpus-wine-reg"
qt=$(pkg-config --cflags --libs Qt6Core)
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/platform" -I"$root/registry" "$here/wine_reg_fuzz.cpp" \
    "$root/registry/wine_hive.cpp" "$root/registry/wine_key_search.cpp" "$root/registry/wine_reg_format.cpp" \
    $qt -fPIC -o "$out/wine_reg_fuzz"
# Seeds: the small fixtures written by Wine and by hand.
for f in user.reg user-fresh.reg user-handedited.reg; do
    cp "$root/tests/data/wine/$f" "$out/corpus-wine-reg/seed-$f"
done
"$out/wine_reg_fuzz" -max_total_time="$seconds" -max_len="${FUZZ_MAX_LEN:-65536}" -rss_limit_mb=2048 \
    -timeout=10 "$out/corpus-wine-reg"
