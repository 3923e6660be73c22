#!/usr/bin/env bash
# Cross-builds, into a prefix, the three libraries Debian 12 ships no MinGW build of:
#  - Highway, from Debian's source package of the installed libhwy-dev's version (its run-time dispatch
#    needs targets.cc, which libhwy-dev does not carry)
#  - GoogleTest, from /usr/src/googletest (package googletest)
#  - Benchmark, from Debian's source package of the installed libbenchmark-dev's version
# The source packages come through a private apt list made from the machine's own apt sources
# (deb -> deb-src), so no host is written anywhere. A prefix built for the same versions is kept.
# Usage: windows_deps.sh TOOLCHAIN_FILE WORK_DIR PREFIX [JOBS]
set -euo pipefail
toolchain=$(realpath "$1")
work=$(realpath -m "$2")
prefix=$(realpath -m "$3")
jobs=${4:-$(nproc)}

version() { dpkg-query -W -f='${Version}' "$1"; }
stamp="highway=$(version libhwy-dev) benchmark=$(version libbenchmark-dev) googletest=$(version googletest)"
stamp+=" compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)"
if [ -f "$prefix/.velquin-deps" ] && [ "$(cat "$prefix/.velquin-deps")" = "$stamp" ]; then
  echo "cross-built dependencies up to date in $prefix"
  exit 0
fi
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/parts" "$work/apt/lists/partial" "$work/src"

for sources in /etc/apt/sources.list.d/*.sources; do
  [ -f "$sources" ] && sed 's/^Types: deb$/Types: deb-src/' "$sources" >"$work/apt/parts/$(basename "$sources")"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$work/apt/parts/main.list"
fi
apt=(-q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt/parts"
  -o Dir::State::Lists="$work/apt/lists")
apt-get "${apt[@]}" update >/dev/null
# apt checks the files against the signed index; dpkg-source unpacks them.
(cd "$work/src" && apt-get "${apt[@]}" source "highway=$(version libhwy-dev)" \
  "benchmark=$(version libbenchmark-dev)" >/dev/null 2>&1)

cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELQUIN_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix")
cmake -S "$(echo "$work"/src/highway-*/)" -B "$work/build-hwy" "${cross[@]}" -DBUILD_SHARED_LIBS=OFF \
  -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF -DHWY_ENABLE_INSTALL=ON >/dev/null
cmake --build "$work/build-hwy" -j "$jobs" --target hwy hwy_test >/dev/null
cmake --install "$work/build-hwy" >/dev/null

cmake -S /usr/src/googletest -B "$work/build-gtest" "${cross[@]}" -DBUILD_GMOCK=ON \
  -Dgtest_disable_pthreads=OFF >/dev/null
cmake --build "$work/build-gtest" -j "$jobs" >/dev/null
cmake --install "$work/build-gtest" >/dev/null

cmake -S "$(echo "$work"/src/benchmark-*/)" -B "$work/build-benchmark" "${cross[@]}" \
  -DGIT_VERSION="$(version libbenchmark-dev | cut -d- -f1)" -DBENCHMARK_ENABLE_TESTING=OFF \
  -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF >/dev/null
cmake --build "$work/build-benchmark" -j "$jobs" >/dev/null
cmake --install "$work/build-benchmark" >/dev/null

echo "$stamp" >"$prefix/.velquin-deps"
rm -rf "$work"
echo "cross-built Highway, GoogleTest and Benchmark into $prefix"
