#!/usr/bin/env bash
# Builds Quendel's Debian package with dpkg-buildpackage from debian/, twice
# in two folders at two times, and checks it the way a Debian maintainer
# would: the two builds are the same bytes, lintian at its strictest finds
# nothing, hardening-check finds every protection in the three ELF files,
# apt installs it, the autopkgtest passes on the installed package, the
# launcher starts the window, and a purge leaves nothing behind (file lists
# of the system before the install and after the purge are compared).
#
# Installs what it needs itself (build dependencies, devscripts, lintian,
# autopkgtest), as root or through sudo; changes the system's installed
# packages, so use it on a test machine. Not part of the test command.
#
#   packaging/check-deb.sh [--once] [OUTPUT-FOLDER]   (default: build-deb)
#
# The packages, the .changes file and the build logs end up in OUTPUT-FOLDER.
# --once builds only once and skips the reproducibility check.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
twice=yes
if [ "${1:-}" = --once ]; then twice=no; shift; fi
out=$(realpath -m "${1:-$top/build-deb}")
started=$(date +%s)
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
as_root() { "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive "$@"; }
apt_get() { as_root apt-get -y -qq -o DPkg::Lock::Timeout=600 "$@"; }
step() { printf '\n== %s (%ss)\n' "$*" "$(($(date +%s) - started))"; }
fail() { printf 'FAILED: %s\n' "$*" >&2; exit 1; }

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if dpkg-query -W -f='${Status}' quendel 2>/dev/null | grep -q "install ok"; then
  fail "quendel is installed already; remove it first (apt-get purge quendel)"
fi

# File list of the parts of the system a package writes to. Paths that
# other packages' triggers rewrite (icon and desktop caches) are the same
# before and after, since only names are compared.
snapshot() {
  find /usr /etc /opt /srv /var/lib/dpkg/info -xdev 2>/dev/null | LC_ALL=C sort
}
packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | LC_ALL=C sort; }

step "Installing the tools and the build dependencies"
tools=(dpkg-dev debhelper devscripts lintian autopkgtest fakeroot desktop-file-utils appstream)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || ! (cd "$top" && dpkg-checkbuilddeps 2>/dev/null); then
  apt_get update
  [ ${#missing[@]} -eq 0 ] || apt_get install --no-install-recommends "${missing[@]}" >/dev/null
  apt_get build-dep --no-install-recommends "$top" >/dev/null
fi
(cd "$top" && dpkg-checkbuilddeps) || fail "build dependencies missing"

# A copy of the checkout (what git tracks, with the working tree's changes),
# or of the whole folder when it is no git checkout.
copy_source() {
  mkdir -p "$1"
  if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
       while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
       tar -c --null -T -) | tar -x -C "$1"
  else
    (cd "$top" && tar -c --exclude='./build*' --exclude='./obj-*' --exclude=./debian/.debhelper \
       --exclude=./debian/quendel .) | tar -x -C "$1"
  fi
}
name=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Source)
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
# Builds in FOLDER/quendel-VERSION; dpkg-buildpackage puts its results in
# FOLDER. A compiler warning fails the check (the package build itself
# keeps going on warnings, for newer compilers).
build() {
  local src="$1/$name-${version%-*}"
  copy_source "$src"
  (cd "$src" && nice dpkg-buildpackage -us -uc -b) >"$1/build.log" 2>&1 ||
    { tail -40 "$1/build.log"; fail "dpkg-buildpackage failed; log: $1/build.log"; }
  if grep -E '(warning|error):' "$1/build.log" | grep -v '^dpkg-' >"$1/warnings"; then
    cat "$1/warnings"; fail "the build gave compiler warnings"
  fi
}

step "Building the package (dpkg-buildpackage -us -uc -b)"
build "$work/first"
changes="${name}_${version}_${arch}.changes"
mapfile -t debs < <(find "$work/first" -maxdepth 1 -name '*.deb' -printf '%f\n' | LC_ALL=C sort)
mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo "$out"/*.log "$out"/SHA256SUMS*
cp "$work/first/$changes" "$work/first/"*.deb "$work/first/"*.buildinfo "$work/first/build.log" "$out/"
deb="$out/${name}_${version}_${arch}.deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends Suggests
echo "Files:"
dpkg-deb --contents "$deb" | awk '{print "  " $1, $NF}'

if [ "$twice" = yes ]; then
  step "Building again in another folder, later (reproducibility)"
  sleep 2
  build "$work/second-build"
  cp "$work/second-build/build.log" "$out/build-second.log"
  (cd "$work/first" && sha256sum "${debs[@]}") | tee "$out/SHA256SUMS"
  (cd "$work/second-build" && sha256sum "${debs[@]}") | tee "$out/SHA256SUMS-second"
  if ! cmp -s "$out/SHA256SUMS" "$out/SHA256SUMS-second"; then
    command -v diffoscope >/dev/null || apt_get install --no-install-recommends diffoscope-minimal >/dev/null
    for d in "${debs[@]}"; do
      diffoscope "$work/first/$d" "$work/second-build/$d" || true
    done
    fail "the two builds differ"
  fi
  echo "The two builds are byte for byte the same."
fi

step "lintian --pedantic -I --fail-on info on the .changes and its packages"
# Overridden tags are not shown; any tag that is shown fails the check.
(cd "$out" && lintian --pedantic -I --fail-on error,warning,info,pedantic "$changes") >"$work/lintian" ||
  { cat "$work/lintian"; fail "lintian reports tags"; }
cat "$work/lintian"
[ ! -s "$work/lintian" ] || fail "lintian reports tags"
echo "lintian: nothing to report"

step "hardening-check on the ELF files"
dpkg-deb -x "$deb" "$work/unpacked"
elf=()
while IFS= read -r -d '' f; do
  if head -c 4 "$f" | grep -q $'^\x7fELF'; then elf+=("$f"); fi
done < <(find "$work/unpacked" -type f -print0 | LC_ALL=C sort -z)
[ ${#elf[@]} -eq 3 ] || fail "expected three ELF files, found ${#elf[@]}: ${elf[*]}"
# It fails on any "no"; "unknown" means there was nothing it could judge.
# Control-flow protection (x86's IBT and shadow stack marks) reaches a linked
# file only when the C library's start files carry the marks too; where they
# do not (Debian 12's glibc is built without them), no build can have it,
# and hardening-check is told so.
hc_options=()
if ! readelf -n "$(gcc -print-file-name=Scrt1.o)" | grep -q 'x86 feature: IBT, SHSTK'; then
  echo "The C library's start files carry no control-flow protection marks: not asked for."
  hc_options=(--nocfprotection)
fi
(cd "$work/unpacked" && hardening-check "${hc_options[@]}" "${elf[@]#"$work/unpacked/"}") ||
  fail "hardening-check finds a protection missing"

step "Installing with apt-get install ./$(basename "$deb")"
snapshot >"$work/files-before"
packages >"$work/packages-before"
cp "$deb" "$work/"
chmod 0755 "$work"; chmod 0644 "$work/$(basename "$deb")"
apt_get install "$work/$(basename "$deb")" >/dev/null
packages >"$work/packages-after"
comm -13 "$work/packages-before" "$work/packages-after" | grep -vx quendel >"$work/pulled-in" || true
echo "Dependencies installed with it: $(tr '\n' ' ' <"$work/pulled-in")"
dpkg -L quendel >"$work/package-files"
command -v quendel >/dev/null || fail "the launcher quendel is not on the PATH"
[ "$(readlink -f "$(command -v quendel)")" = /usr/lib/quendel/ICQ-Quendel ] || fail "quendel does not lead to /usr/lib/quendel/ICQ-Quendel"
desktop-file-validate /usr/share/applications/org.example.quendel.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.example.quendel.metainfo.xml >/dev/null

step "The autopkgtest on the installed package (autopkgtest -- null)"
copy_source "$work/tests-source"
# The tests run as the calling user in their own temporary folder.
"${sudo_cmd[@]}" autopkgtest --no-built-binaries "$work/tests-source" -- null ||
  fail "the autopkgtest failed"

step "Starting the launcher (offscreen)"
home="$work/home"
mkdir -p "$home/prefix"
cp "$top/examples/demo-prefix/"*.reg "$home/prefix/"
touch "$work/stamp"
sleep 1
HOME="$home" XDG_DATA_HOME='' QT_QPA_PLATFORM=offscreen WINEPREFIX="$home/prefix" quendel >"$work/run.log" 2>&1 &
pid=$!
ran=no
for _ in $(seq 1 60); do
  kill -0 "$pid" 2>/dev/null || break
  if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = /usr/lib/quendel/ICQ-Quendel ] &&
     [ -d "$home/.local/share/quendel/LNG" ]; then
    ran=yes
    sleep 3   # let it come up fully before asking it to quit
    break
  fi
  sleep 0.5
done
alive=no
if kill -0 "$pid" 2>/dev/null; then alive=yes; fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=
cat "$work/run.log"
if [ "$ran" != yes ] || [ "$alive" != yes ]; then fail "Quendel did not start and keep running (ran=$ran alive=$alive)"; fi
echo "Quendel ran as /usr/lib/quendel/ICQ-Quendel; its per-user folder:"
(cd "$home/.local/share/quendel" && find . | sed 's/^/  /')
written=$(find /usr/lib/quendel /usr/share/quendel -newer "$work/stamp")
[ -z "$written" ] || fail "files were written into the installed folders: $written"

step "Removing with apt-get remove"
apt_get remove quendel >/dev/null
left=$(while read -r f; do [ -e "$f" ] && [ ! -d "$f" ] && echo "$f"; done <"$work/package-files" || true)
[ -z "$left" ] || fail "files of the package left after remove: $left"
step "Installing again and purging with apt-get purge"
# The package has no configuration files, so after a remove dpkg has
# forgotten it and there is nothing left to purge: the purge is checked on
# a fresh installation.
apt_get install "$work/$(basename "$deb")" >/dev/null
apt_get purge quendel >/dev/null
if [ -s "$work/pulled-in" ]; then
  # shellcheck disable=SC2046
  apt_get purge $(cat "$work/pulled-in") >/dev/null
fi
if dpkg-query -W -f='${Status}' quendel 2>/dev/null | grep -Eq " (installed|config-files|unpacked|half-.*|triggers-.*)$"; then
  fail "dpkg still knows quendel"
fi
snapshot >"$work/files-after"
if ! diff "$work/files-before" "$work/files-after" >"$work/files-diff"; then
  cat "$work/files-diff"
  fail "the system's files differ before the install and after the purge"
fi
echo "Nothing of the package is left."

step "Done: built, checked, installed, tested, started, removed and purged"
echo "The package and its checks are in $out."
echo "Took $(($(date +%s) - started)) s in all."
