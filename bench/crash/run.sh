#!/bin/sh
# The crash harness: kills crash_driver (kill -9) at random moments while it
# writes a status file, Einst.ini, the backup ring, the 33 KB hive and the
# 20.8 MB hive, and counts what each kill left: torn files, missing backup
# slots, temporary files. Not part of the test command.
#   bench/crash/run.sh [kills per kind, default 200] [build folder, default
#       build-test] [kinds, default "status settings backup hive hive-large"]
set -eu
kills=${1:-200}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$root/build-test}
driver=$build/bin/crash_driver
data=$root/tests/data/wine
export ASAN_OPTIONS=detect_leaks=0
[ -x "$driver" ] || cmake --build "$build" --target crash_driver

for case in ${3:-status settings backup hive hive-large}; do
    work=$(mktemp -d)
    kind=$case
    # Longest wait before a kill, in ms: a write of the large hive takes
    # seconds in a sanitizer build.
    longest=600 prime=3
    case $case in
        hive) cp "$data/user.reg" "$data/system.reg" "$work/" ;;
        hive-large)
            kind=hive longest=6000 prime=30
            xz -dc "$data/large-user.reg.xz" >"$work/user.reg"
            cp "$data/system.reg" "$work/" ;;
    esac
    # A first run that is not killed mid-write fills the files (and the ring).
    "$driver" write "$work" "$kind" >/dev/null 2>&1 &
    pid=$!
    sleep $prime
    kill -9 $pid; wait $pid 2>/dev/null || true
    if ! "$driver" check "$work" "$kind" >/dev/null 2>&1; then
        echo "$case: the first run wrote nothing whole in $prime s"
        continue
    fi
    torn=0 missing=0 temporary=0 errors=0 i=0
    while [ $i -lt "$kills" ]; do
        i=$((i + 1))
        "$driver" write "$work" "$kind" >/dev/null 2>&1 &
        pid=$!
        ms=$(shuf -i 20-"$longest" -n 1)
        sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
        kill -9 $pid; wait $pid 2>/dev/null || true
        out=$("$driver" check "$work" "$kind" 2>&1) || true
        case $out in
            torn*) set -- $out
                   torn=$((torn + $2)); missing=$((missing + $4))
                   [ "$6" -gt "$temporary" ] && temporary=$6 ;;
            *) errors=$((errors + 1)); echo "$case kill $i: $out" ;;
        esac
    done
    echo "$case: $kills kills, torn $torn, missing slots $missing, errors $errors, most temporary files left at once $temporary"
    rm -rf "$work"
done
