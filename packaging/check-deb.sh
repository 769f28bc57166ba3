#!/usr/bin/env bash
# Builds Quendel's Debian package, checks it with lintian (no error and no
# warning allowed), installs it with apt-get, starts the
# launcher "quendel" (offscreen) and checks that it runs the installed
# program, then removes and purges the package and checks that nothing of it
# is left behind (file lists of the system before and after are compared).
#
# Runs as root or through sudo; changes the system's installed packages, so
# use it on a test machine. Not part of .ci/run.
#
#   packaging/check-deb.sh [build-folder]     (default: build-deb)
#   packaging/check-deb.sh --deb FILE         check a package built before
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
deb=
if [ "${1:-}" = --deb ]; then deb=$(realpath "$2"); shift 2; fi
build=${1:-$top/build-deb}
started=$(date +%s)
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
apt_get() { "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq "$@"; }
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

if [ -z "$deb" ]; then
  step "Building the package"
  "$top/scripts/deps.sh"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUENDEL_TESTS=OFF -DQUENDEL_BENCH=OFF -DQUENDEL_PACKAGED=ON >/dev/null
  cmake --build "$build" -j2
  rm -f "$build"/quendel_*.deb
  (cd "$build" && cpack -G DEB >/dev/null)
  deb=$(ls "$build"/quendel_*.deb)
fi
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
echo "Files:"
dpkg-deb --contents "$deb" | awk '{print "  " $NF}'

step "Checking the package with lintian"
command -v lintian >/dev/null || apt_get install --no-install-recommends lintian >/dev/null
# Informational tags and overrides are shown but do not fail the check.
lintian --fail-on error,warning --display-info "$deb" || fail "lintian reports errors or warnings"

# File list of the parts of the system a package writes to. Paths that
# other packages' triggers rewrite (icon and desktop caches) are the
# same before and after, since only names are compared.
snapshot() {
  find /usr /etc /opt /srv /var/lib/dpkg/info -xdev 2>/dev/null | LC_ALL=C sort
}
packages() { dpkg-query -W -f='${Package}\n' | LC_ALL=C sort; }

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
command -v desktop-file-validate >/dev/null || apt_get install --no-install-recommends desktop-file-utils >/dev/null
command -v appstreamcli >/dev/null || apt_get install --no-install-recommends appstream >/dev/null
desktop-file-validate /usr/share/applications/org.example.quendel.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.example.quendel.metainfo.xml >/dev/null

step "Starting the launcher (offscreen)"
home="$work/home"
mkdir -p "$home/prefix"
if [ -d "$top/examples/demo-prefix" ]; then cp "$top/examples/demo-prefix/"*.reg "$home/prefix/" 2>/dev/null || true; fi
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
step "Purging with apt-get purge"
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

step "Done: package built, installed, started, removed and purged"
echo "Took $(($(date +%s) - started)) s in all."
