#!/usr/bin/env bash
# Peak memory (RSS) of the command line reading and applying on hives far
# larger than ICQ's part of them, each beside the same command on the small
# Wine fixture in the same run:
# - the 20.8 MB hive of a real prefix (large-user.reg): reading may cost at
#   most 5 MB more than on the small hive;
# - hostile hives: one 100 MB string value (the start account's first
#   message), 1,000,000 accounts in 46 MB, a key nested 1,000,000 levels
#   deep in 3 MB; reading and applying may cost at most 4 times the file
#   plus 40 MB.
# Reading is --export (the account's list, as the window reads it) and
# --list (the accounts); applying is --import of a short status file.
# Usage: bench/registry/hive_memory.sh [build folder [case...]]
# (cases: large string accounts nesting; the string case takes minutes)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build-rel}
shift || true
cases=${*:-large string accounts nesting}
cmake --build "$build" --target ICQ-Quendel >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A program folder of its own: an import writes its backups there.
mkdir -p "$tmp/program"
cp "$build/bin/ICQ-Quendel" "$tmp/program/"
cp -r "$build/bin/LNG" "$tmp/program/" 2>/dev/null || true
export HOME=$tmp/home WINEPREFIX= QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"

fixtures=$top/tests/data/wine
prefix() {  # name -> a prefix with the fixture's system.reg
  mkdir -p "$tmp/$1"
  cp "$fixtures/system.reg" "$tmp/$1/"
  echo "$tmp/$1"
}
p=$(prefix small) && cp "$fixtures/user.reg" "$p/"
p=$(prefix large) && xz -dc "$fixtures/large-user.reg.xz" >"$p/user.reg"
prefix string >/dev/null && prefix accounts >/dev/null && prefix nesting >/dev/null
python3 - "$fixtures/user.reg" "$tmp" <<'PY'
import sys
base = open(sys.argv[1], 'rb').read()
tmp = sys.argv[2]
# The first message of account 123456 as 100 MB of text.
marker = b'[Software\\\\Mirabilis\\\\ICQ\\\\NewOwners\\\\123456\\\\CustomStatusList\\\\1]'
at = base.index(b'\n\n', base.index(marker)) + 1  # its last value: the one Wine reads
open(tmp + '/string/user.reg', 'wb').write(
    base[:at] + b'"Description"="' + b'x' * (100 << 20) + b'"\n' + base[at:])
with open(tmp + '/accounts/user.reg', 'wb') as f:
    f.write(base)
    f.write(b''.join(b'[Software\\\\Mirabilis\\\\ICQ\\\\NewOwners\\\\%d]\n' % (200000000 + n)
                     for n in range(1000000)))
with open(tmp + '/nesting/user.reg', 'wb') as f:
    f.write(base)
    f.write(b'\n[Deep' + b'\\\\k' * 1000000 + b'] 1\n"v"="x"\n')
PY
# The status file applied: the small fixture's list.
"$tmp/program/ICQ-Quendel" --prefix "$tmp/small" --export "$tmp/in.icq" >/dev/null

run() {  # prefix command... -> peak KiB
  /usr/bin/time -o "$tmp/peak" -f '%M' "$tmp/program/ICQ-Quendel" --prefix "$1" "${@:2}" \
    >/dev/null 2>"$tmp/err" || { echo "failed: $* $(cat "$tmp/err")" >&2; exit 1; }
  cat "$tmp/peak"
}

fresh() {  # name -> a copy of the prefix to apply to
  rm -rf "$tmp/work" && cp -r "$tmp/$1" "$tmp/work" && echo "$tmp/work"
}

# Each export writes a new file: one left by an earlier case would be
# rewritten instead (after the string case, a status file holding the
# 100 MB message, which cost the next case 370 MB more).
export_to_new() {  # prefix -> peak KiB
  rm -f "$tmp/out.icq"
  run "$1" --export "$tmp/out.icq"
}

mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
size() { stat -c %s "$tmp/$1/user.reg"; }

small_export=$(export_to_new "$tmp/small")
small_list=$(run "$tmp/small" --list)
small_import=$(run "$(fresh small)" --import "$tmp/in.icq")
printf '%-28s %10s %10s %10s\n' "hive (user.reg)" "--export" "--list" "--import"
printf '%-28s %7s MB %7s MB %7s MB\n' "small fixture (33 KB)" "$(mb "$small_export")" \
  "$(mb "$small_list")" "$(mb "$small_import")"
for name in $cases; do
  e=$(export_to_new "$tmp/$name")
  l=$(run "$tmp/$name" --list)
  i=$(run "$(fresh "$name")" --import "$tmp/in.icq")
  file=$(size "$name")
  printf '%-28s %7s MB %7s MB %7s MB\n' "$name ($(mb $((file / 1024))) MB)" "$(mb "$e")" "$(mb "$l")" "$(mb "$i")"
  if [ "$name" = large ]; then
    awk -v e="$e" -v l="$l" -v se="$small_export" -v sl="$small_list" 'BEGIN {
      printf "  reading costs %+.1f MB (--export), %+.1f MB (--list) over the small hive (goal <= +5)\n",
        (e - se) / 1024, (l - sl) / 1024 }'
  else
    awk -v e="$e" -v l="$l" -v i="$i" -v f="$file" 'BEGIN {
      limit = 4 * f / 1048576 + 40; worst = (e > l ? e : l); worst = (worst > i ? worst : i)
      printf "  peak %.1f MB = %.2fx the file; limit 4x + 40 MB = %.1f MB: %s\n",
        worst / 1024, worst * 1024 / f, limit, worst / 1024 <= limit ? "met" : "NOT met" }'
  fi
done
