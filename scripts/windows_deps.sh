#!/usr/bin/env bash
# Cross-builds, into a prefix, the libraries Debian 12 ships no MinGW build of, all static:
#  - Highway, from Debian's source package of the installed libhwy-dev's version (its run-time dispatch
#    needs targets.cc, which libhwy-dev does not carry)
#  - GoogleTest, from /usr/src/googletest (package googletest)
#  - Benchmark, from Debian's source package of the installed libbenchmark-dev's version
#  - zlib, libpng, libjpeg-turbo, giflib and libimagequant for velquin-batch.exe, from the source
#    packages of the installed zlib1g-dev, libpng-dev, libjpeg62-turbo-dev, libgif-dev and
#    libimagequant-dev (libjpeg-turbo without its SIMD parts, which need an assembler; its plain C
#    decoder gives the same pixels; libimagequant without OpenMP)
# CLI11 and nlohmann-json are header-only: Debian's headers and CMake package files are copied in.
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
stamp+=" zlib=$(version zlib1g-dev) libpng=$(version libpng-dev) libjpeg-turbo=$(version libjpeg62-turbo-dev)"
stamp+=" giflib=$(version libgif-dev) libimagequant=$(version libimagequant-dev)"
stamp+=" cli11=$(version libcli11-dev) nlohmann-json=$(version nlohmann-json3-dev)"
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
# apt checks the files against the signed index; dpkg-source unpacks them. When the archive no longer
# holds the installed version (a security update replaced it), the newest source of the same upstream
# version is taken: it differs only in Debian's patches.
fetch_source() {
  local source=$1 installed=$2 chosen versions
  versions=$(apt-cache "${apt[@]}" showsrc "$source" | sed -n 's/^Version: //p')
  chosen=$installed
  if ! grep -qxF "$installed" <<<"$versions"; then
    chosen=$(grep -F "${installed%-*}-" <<<"$versions" | sort -V | tail -n 1)
    [ -n "$chosen" ] || { echo "no source package $source of version ${installed%-*}" >&2; return 1; }
    echo "source $source=$installed is gone from the archive; using $chosen"
  fi
  (cd "$work/src" && apt-get "${apt[@]}" source "$source=$chosen" >/dev/null 2>&1)
}
fetch_source highway "$(version libhwy-dev)"
fetch_source benchmark "$(version libbenchmark-dev)"
fetch_source zlib "$(version zlib1g-dev)"
fetch_source libpng1.6 "$(version libpng-dev)"
fetch_source libjpeg-turbo "$(version libjpeg62-turbo-dev)"
fetch_source giflib "$(version libgif-dev)"
fetch_source libimagequant "$(version libimagequant-dev)"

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

# Only zlib's static library, installed as the plain libz.a that libpng and FindZLIB look for (its
# CMake project would also install a DLL and name the static library zlibstatic).
cmake -S "$(echo "$work"/src/zlib-*/)" -B "$work/build-zlib" "${cross[@]}" >/dev/null
cmake --build "$work/build-zlib" -j "$jobs" --target zlibstatic >/dev/null
mkdir -p "$prefix/include" "$prefix/lib"
cp "$(echo "$work"/src/zlib-*/)zlib.h" "$work/build-zlib/zconf.h" "$prefix/include/"
cp "$work/build-zlib/libzlibstatic.a" "$prefix/lib/libz.a"

cmake -S "$(echo "$work"/src/libpng1.6-*/)" -B "$work/build-png" "${cross[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
  -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF >/dev/null
cmake --build "$work/build-png" -j "$jobs" >/dev/null
cmake --install "$work/build-png" >/dev/null

cmake -S "$(echo "$work"/src/libjpeg-turbo-*/)" -B "$work/build-jpeg" "${cross[@]}" -DENABLE_SHARED=OFF \
  -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF >/dev/null
cmake --build "$work/build-jpeg" -j "$jobs" >/dev/null
cmake --install "$work/build-jpeg" >/dev/null

# Only the static libraries of giflib and libimagequant, with libimagequant's pkg-config file.
gif_src=$(echo "$work"/src/giflib-*/)
make -C "$gif_src" -j "$jobs" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar libgif.a >/dev/null
cp "$gif_src/gif_lib.h" "$prefix/include/"
cp "$gif_src/libgif.a" "$prefix/lib/"
quant_src=$(echo "$work"/src/libimagequant-*/)
cmake -S "$quant_src" -B "$work/build-quant" "${cross[@]}" -DCMAKE_DISABLE_FIND_PACKAGE_OpenMP=ON -DLIB_INSTALL_DIR=lib \
  -Wno-dev >/dev/null 2>&1
cmake --build "$work/build-quant" -j "$jobs" --target imagequant_a >/dev/null
mkdir -p "$prefix/lib/pkgconfig"
cp "$quant_src/libimagequant.h" "$prefix/include/"
cp "$work/build-quant/libimagequant_a.a" "$prefix/lib/libimagequant.a"
cp "$work/build-quant/imagequant.pc" "$prefix/lib/pkgconfig/"

for package in libcli11-dev nlohmann-json3-dev; do
  dpkg-query -L "$package" | while read -r file; do
    case $file in
      /usr/include/*|/usr/share/cmake/*)
        if [ -f "$file" ]; then
          mkdir -p "$prefix/$(dirname "${file#/usr/}")"
          cp "$file" "$prefix/${file#/usr/}"
        fi ;;
    esac
  done
done

echo "$stamp" >"$prefix/.velquin-deps"
rm -rf "$work"
echo "cross-built Highway, GoogleTest, Benchmark and the picture libraries into $prefix"
