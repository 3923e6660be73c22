#!/usr/bin/env bash
# Cross-builds the program and its tests for 64-bit Windows into build/windows and runs the tests under
# Wine on an X display (Xvfb when DISPLAY is unset). Installs MinGW-w64 and Wine when missing and keeps
# the cross-built dependencies (build/windows-deps) and the Wine prefix (build/windows-wine) for later runs.
#   WINDOWS_JOBS   parallel build and test jobs (default: the number of cores, at most 6)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${WINDOWS_JOBS:-$(nproc)}
[ "$jobs" -le 6 ] || jobs=6

bash scripts/install-deps.sh --windows

toolchain=$root/cmake/mingw-w64-x86_64.cmake
prefix=$root/build/windows-deps/prefix
bash scripts/windows_deps.sh "$toolchain" build/windows-deps/work "$prefix" "$jobs"

# The build machine's velquin-batch, for the test of the state file both builds share (made here when
# scripts/test.sh has not made it already).
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUIN_WERROR=ON >/dev/null
cmake --build build/release -j "$jobs" --target velquin-batch >/dev/null

cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELQUIN_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUIN_WERROR=ON \
  -DVELQUIN_NATIVE_BATCH="$root/build/release/src/batch/velquin-batch" >/dev/null
cmake --build build/windows -j "$jobs"

source scripts/x_display.sh
echo "X display for the Windows tests: ${DISPLAY:-none}"
source scripts/wine_prefix.sh build/windows-wine
stop_wine() {
  wineserver -k 2>/dev/null || true
  if [ -n "${velquin_xvfb_pid:-}" ]; then kill "$velquin_xvfb_pid" 2>/dev/null || true; fi
}
trap stop_wine EXIT
# One persistent Wine server with its service processes started while no pipe of ctest's is open:
# otherwise they inherit the pipes of the first test program and ctest waits for them to close.
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1
# A test that fails is run once more: on a loaded machine a Wine process now and then ends at start-up,
# before the test program runs (seen as a failure in 0.01 s without any output). A fault of the program
# fails both runs, and ctest's output shows the first failure either way.
ctest --test-dir build/windows --output-on-failure -j "$jobs" --repeat until-pass:2 "$@"
