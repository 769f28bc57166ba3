#!/bin/sh
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) in build-fuzz/ and runs each for the given number of seconds
# (default 60). Not part of the test command.
#   tests/fuzz/run.sh [seconds] [target...]
# FUZZ_MAX_LEN sets the registry target's input limit (1 MB: room for the
# deeply nested seed). Each target's corpus is build-fuzz/corpus-<target>, seeded from
# tests/fuzz/seeds/<target>/ when that folder exists.
set -eu
seconds=${1:-60}
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${FUZZ_OUT:-$root/build-fuzz}
targets=${*:-"ini_parse_fuzzer ini_write_fuzzer wine_reg_fuzz status_text_fuzzer integer_fuzzer manifest_fuzzer agent_protocol_fuzzer"}

CC=clang CXX=clang++ cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUENDEL_FUZZ=ON -DQUENDEL_TESTS=OFF -DQUENDEL_BENCH=OFF -DQUENDEL_WERROR=OFF \
    -DQUENDEL_SANITIZE=address,undefined >/dev/null
# shellcheck disable=SC2086
cmake --build "$out" --target $targets

for target in $targets; do
    corpus="$out/corpus-$target"
    mkdir -p "$corpus"
    [ -d "$here/seeds/$target" ] && cp -n "$here/seeds/$target"/* "$corpus"/ 2>/dev/null || true
    max_len=8192
    if [ "$target" = wine_reg_fuzz ]; then
        # The small hives written by Wine and by hand are its seeds, with two
        # no hive of Wine's holds: a key nested 100,000 levels deep, and
        # lines of hundreds of kilobytes (a string, a hex value, a key name).
        for f in user.reg user-fresh.reg user-handedited.reg; do
            cp -n "$root/tests/data/wine/$f" "$corpus/seed-$f"
        done
        awk 'BEGIN { printf "WINE REGISTRY Version 2\n\n[";
                     for (i = 0; i < 100000; i++) printf "%sk", (i ? "\\\\" : "");
                     printf "] 1\n\"v\"=\"x\"\n" }' >"$corpus/seed-deep.reg"
        awk 'BEGIN { printf "WINE REGISTRY Version 2\n\n[Software\\\\Long] 1\n\"s\"=\"";
                     for (i = 0; i < 300000; i++) printf "x";
                     printf "\"\n\"h\"=hex:";
                     for (i = 0; i < 100000; i++) printf "%s41", (i ? "," : "");
                     printf "\n\n[";
                     for (i = 0; i < 100000; i++) printf "n";
                     printf "] 1\n" }' >"$corpus/seed-long.reg"
        max_len=${FUZZ_MAX_LEN:-1048576}
    fi
    echo "== $target: $seconds s"
    (cd "$out" && "bin/$target" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 "$corpus")
done
