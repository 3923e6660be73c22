#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
#   --windows              also those of the Windows cross-build and its tests under Wine
#   VELQUIN_NO_INSTALL=1   installs nothing; missing packages are only named
set -euo pipefail

packages=(
  build-essential cmake g++ pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libhwy-dev
  libpng-dev zlib1g-dev libjpeg62-turbo-dev libcli11-dev nlohmann-json3-dev libjpeg-turbo-progs
  libgif-dev libimagequant-dev
  libfltk1.3-dev fluid libgl-dev libglu1-mesa-dev libgl1-mesa-dri libglx-mesa0 libx11-dev libxext-dev
  xvfb xauth xdotool x11-utils x11-apps
  imagemagick netpbm
  clang libclang-rt-14-dev clang-format
  dpkg-dev file lintian help2man man-db bash-completion
)
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64)

case "${1:-}" in
  "") ;;
  --windows) packages+=("${windows_packages[@]}") ;;
  *) echo "usage: $0 [--windows]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "${VELQUIN_NO_INSTALL:-}" = 1 ]; then
  echo "not installing (VELQUIN_NO_INSTALL=1), missing: ${missing[*]}" >&2
  exit 0
fi

echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
