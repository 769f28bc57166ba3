#!/usr/bin/env bash
# Installs the Debian 12 packages Quendel needs to build, run and test,
# through sudo when not run as root. Only what is missing is installed.
#   scripts/deps.sh               build and run
#   scripts/deps.sh --test        and test
#   scripts/deps.sh --screenshot  only what docs/screenshot.sh needs
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libgl-dev
  libcurl4-openssl-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  gcc-mingw-w64-x86-64 gcc-mingw-w64-i686
  xz-utils curl ca-certificates
  qt6-translations-l10n
)
if [ "${1:-}" = "--screenshot" ]; then
  # A virtual X display, xwininfo to find the window and ImageMagick's
  # import and convert to take and cut the picture.
  packages=(xvfb xauth x11-utils imagemagick)
fi
if [ "${1:-}" = "--test" ]; then
  # wine and wine64 run the 64-bit registry agent against a real prefix;
  # dbus and at-spi2-core give a test the accessibility bus a screen reader uses.
  packages+=(clang clang-format libclang-rt-14-dev xvfb xauth desktop-file-utils appstream wine wine64
    dbus at-spi2-core)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
