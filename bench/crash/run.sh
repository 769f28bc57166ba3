#!/bin/sh
# The crash harness: makes crash_driver write a status file, Einst.ini, the
# backup ring, the 33 KB hive and the 20.8 MB hive, and counts what goes
# wrong. Not part of the test command. One line of figures per kind.
#   random      kill -9 at random moments: torn files, lost applies (a
#               completed write no longer there), missing backup slots
#               (beyond the one being replaced), leftovers (temporary files
#               the next successful write did not reclaim)
#   every-call  a kill just before the 1st, 2nd, ... file call in the folder
#               (open, write, fsync, close, rename, link, unlink, ...) of
#               one write, until the write ends first: the same figures
#   faults      the 1st, 2nd, ... write, fsync, close, rename or link in the
#               folder fails with ENOSPC, EIO, EXDEV and EDQUOT: a failed
#               write must give a clear German message naming the file and
#               leave every old file byte-identical and no temporary file;
#               "absorbed" counts faults after which the write still
#               succeeded whole (calls after the commit)
#   two-copies  two drivers apply at once, to two accounts of the hive or
#               two keys of Einst.ini: no apply lost
#   all         all four
# Usage: bench/crash/run.sh [mode, default random] [count: kills per kind
#   for random (200), rounds per copy for two-copies (200; settings 2000,
#   hive-large 20)]
#   [build folder, default build-test] [kinds, default "status settings
#   backup hive hive-large"]
# The 20.8 MB hive is slow under the sanitizers: give a Release build
# folder for it (cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release).
# The old form "run.sh [kills] [build] [kinds]" still runs random.
set -eu
case ${1:-random} in
    [0-9]*) mode=random ;;
    *) mode=${1:-random}; shift || true ;;
esac
count=${1:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$root/build-test}
kinds=${3:-status settings backup hive hive-large}
driver=$build/bin/crash_driver
data=$root/tests/data/wine
export ASAN_OPTIONS=detect_leaks=0
[ -x "$driver" ] || cmake --build "$build" --target crash_driver

# A fresh folder for the kind, its files written once whole (the ring full).
prepare() {
    work=$(mktemp -d)
    kind=$1
    case $1 in
        hive) cp "$data/user.reg" "$data/system.reg" "$work/" ;;
        hive-large)
            kind=hive
            xz -dc "$data/large-user.reg.xz" >"$work/user.reg"
            cp "$data/system.reg" "$work/" ;;
    esac
    for _ in 1 2 3; do "$driver" once "$work" "$kind" >/dev/null || true; done
}

# Adds the figures of a check line to the totals.
tally() {
    case $1 in
        torn*) set -- $1
               torn=$((torn + $2)); missing=$((missing + $4)); lost=$((lost + $8))
               [ "$6" -gt "$most" ] && most=$6
               return 0 ;;
    esac
    return 1
}

# The temporary files the next successful write leaves.
leftovers_after_write() {
    set -- $("$driver" once "$work" "$kind" || true)
    echo "$6"
}

random() {
    case=$1 kills=${count:-200}
    # Longest wait before a kill, in ms: a write of the large hive takes
    # nearly a second in a sanitizer build.
    longest=600
    [ "$case" = hive-large ] && longest=2000
    torn=0 missing=0 lost=0 most=0 errors=0 i=0
    while [ $i -lt "$kills" ]; do
        i=$((i + 1))
        "$driver" write "$work" "$kind" >/dev/null 2>&1 &
        pid=$!
        ms=$(shuf -i 20-"$longest" -n 1)
        sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
        kill -9 $pid; wait $pid 2>/dev/null || true
        out=$("$driver" check "$work" "$kind" 2>&1) || true
        tally "$out" || { errors=$((errors + 1)); echo "$case kill $i: $out"; }
        case $out in *"lost 1"*|"torn 1"*|*"missing "[1-9]*) echo "$case kill $i: $out" ;; esac
    done
    echo "$case random: $kills kills ($(cat "$work/crash-record") writes completed)," \
        "torn $torn, lost $lost, missing slots $missing," \
        "errors $errors, most temporary files at once $most," \
        "leftovers after the next write $(leftovers_after_write)"
}

every_call() {
    case=$1
    torn=0 missing=0 lost=0 most=0 errors=0 left=0 n=0
    while :; do
        n=$((n + 1))
        # The shell's notice of the kill goes; the driver prints on stdout.
        { out=$("$driver" kill-at "$work" "$kind" $n); } 2>/dev/null && break
        out=$("$driver" check "$work" "$kind" 2>&1) || true
        tally "$out" || { errors=$((errors + 1)); echo "$case kill at $n: $out"; }
        case $out in *"lost 1"*|"torn 1"*|*"missing "[1-9]*) echo "$case kill at $n: $out" ;; esac
        stay=$(leftovers_after_write)
        [ "$stay" -gt 0 ] && echo "$case kill at $n: $stay temporary files after the next write"
        left=$((left + stay))
    done
    echo "$case every-call: $((n - 1)) kills (${out#completed }), torn $torn, lost $lost," \
        "missing slots $missing, errors $errors, most temporary files at once $most," \
        "leftovers after the next write $left"
}

faults() {
    case=$1
    for errno in ENOSPC EIO EXDEV EDQUOT; do
        runs=0 failed=0 unclear=0 changed=0 temporary=0 absorbed="" torn=0 missing=0 lost=0 most=0
        n=0 messages=""
        while :; do
            n=$((n + 1))
            out=$("$driver" fault-at "$work" "$kind" $n $errno 2>&1) || true
            case $out in
                completed*) break ;;
                failed*)
                    set -- $out
                    failed=$((failed + 1))
                    [ "$3" = clear ] || { unclear=$((unclear + 1)); echo "$case $errno at $n: $out"; }
                    changed=$((changed + $5)); temporary=$((temporary + $7))
                    [ "$5$7" = 00 ] || echo "$case $errno at $n: $out"
                    msg=${out#*: }
                    case $messages in *"$msg"*) ;; *) messages="$messages
    $msg" ;; esac ;;
                absorbed*)
                    set -- $out
                    absorbed="$absorbed $2:$4"
                    [ "$6$8" = "$(($(cat "$work/crash-record")))0" ] ||
                        echo "$case $errno at $n: $out" ;;
                *) echo "$case $errno at $n: $out" ;;
            esac
            runs=$((runs + 1))
            check=$("$driver" check "$work" "$kind" 2>&1) || true
            tally "$check" || echo "$case $errno at $n: $check"
        done
        # How often each call absorbed its fault.
        summary=$(printf '%s\n' $absorbed | sort | uniq -c | awk 'NF { printf "%s%s x%s", s, $2, $1; s = ", " }')
        echo "$case faults $errno: $runs runs, failed $failed (unclear $unclear, changed old" \
            "files $changed, temporary files left $temporary), absorbed (the write still whole)" \
            "$(echo $absorbed | wc -w)${summary:+ ($summary)}, torn $torn, lost $lost," \
            "missing slots $missing; messages:$messages"
    done
}

two_copies() {
    case=$1 rounds=${count:-200}
    # Einst.ini is quick to write: more rounds, or they hardly overlap.
    [ -z "$count" ] && [ "$case" = settings ] && rounds=2000
    [ -z "$count" ] && [ "$case" = hive-large ] && rounds=20
    log=$(mktemp)
    "$driver" apply-loop "$work" "$kind" 1 "$rounds" >"$log.1" 2>>"$log" &
    one=$!
    "$driver" apply-loop "$work" "$kind" 2 "$rounds" >"$log.2" 2>>"$log" &
    two=$!
    wait $one || true
    wait $two || true
    set -- $(cat "$log.1") $(cat "$log.2")
    failed=$(($4 + ${14})) lost=$(($6 + ${16})) took1=${10} took2=${20}
    for copy in 1 2; do
        "$driver" copy-check "$work" "$kind" $copy >/dev/null || lost=$((lost + 1))
    done
    set -- $("$driver" check "$work" "$kind" 2>&1 || true)
    echo "$case two-copies: 2 x $rounds applies, failed $failed, lost $lost," \
        "temporary files left $6, copy 1 took ${took1}s, copy 2 ${took2}s (at once)"
    # The messages of failed applies, each once with its count.
    sed 's/ round [0-9]*:/:/' "$log" | sort | uniq -c | sed 's/^/    /' | head -5
    rm -f "$log" "$log.1" "$log.2"
}

for case in $kinds; do
    for step in $( [ "$mode" = all ] && echo random every-call faults two-copies || echo "$mode"); do
        # Two copies are run on a hive and on Einst.ini only.
        case $step:$case in two-copies:status|two-copies:backup) continue ;; esac
        prepare "$case"
        case $step in
            random) random "$case" ;;
            every-call) every_call "$case" ;;
            faults) faults "$case" ;;
            two-copies) two_copies "$case" ;;
            *) echo "unknown mode $step"; exit 2 ;;
        esac
        rm -rf "$work"
    done
done
