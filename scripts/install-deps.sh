#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake g++ pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libhwy-dev
  libpng-dev zlib1g-dev libjpeg62-turbo-dev libcli11-dev nlohmann-json3-dev libjpeg-turbo-progs
  libfltk1.3-dev fluid libgl-dev libglu1-mesa-dev libgl1-mesa-dri libglx-mesa0 libx11-dev libxext-dev
  xvfb xauth xdotool x11-utils x11-apps
  imagemagick netpbm
  clang libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
