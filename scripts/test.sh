#!/usr/bin/env bash
# Builds and runs every test: a check that the sources are clang-formatted, the normal build, the
# sanitizer build (address and undefined behaviour), the thread sanitizer build of the evaluation's tests, a short smoke run of every benchmark, the Windows
# build's tests under Wine, the same smoke run of its benchmarks under Wine, and a bounded run of each fuzzer.
#   FUZZ_SECONDS          seconds per fuzzer (default 60; 0 skips fuzzing)
#   VELQUIN_NO_INSTALL=1  installs no missing Debian packages
# Every build here treats compiler warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh --windows
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
source scripts/x_display.sh
echo "X display for window tests: ${DISPLAY:-none}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== format check"
bash scripts/check-format.sh

echo "== release build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUIN_WERROR=ON >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== sanitizer build"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUIN_SANITIZE=ON -DVELQUIN_BENCHMARKS=OFF \
  -DVELQUIN_WERROR=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -LE no_sanitize

echo "== thread sanitizer build of the evaluation's tests"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUIN_BENCHMARKS=OFF -DVELQUIN_WERROR=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build/tsan -j "$jobs" --target evolution_test fitness_test
# The sanitizer's shadow memory needs the fixed layout that address randomisation may break on newer kernels.
for tests in evolution_test fitness_test; do
  TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R "build/tsan/tests/evolution/$tests" --gtest_brief=1
done

echo "== benchmark smoke run"
for benchmark in build/release/bench/bench_*; do
  [ -x "$benchmark" ] || continue
  "$benchmark" --benchmark_min_time=0.01 >/dev/null
  echo "ran $(basename "$benchmark")"
done
bash bench/quality.sh --smoke build/release >/dev/null
echo "ran bench/quality.sh --smoke"

echo "== Windows build under Wine"
bash scripts/windows.sh

echo "== benchmark smoke run of the Windows build under Wine"
bash scripts/windows_bench_smoke.sh

seconds=${FUZZ_SECONDS:-60}
if [ "$seconds" -gt 0 ]; then
  echo "== fuzzing, ${seconds} s per target"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUIN_FUZZERS=ON \
    -DVELQUIN_TESTS=OFF -DVELQUIN_BENCHMARKS=OFF -DVELQUIN_WERROR=ON >/dev/null
  cmake --build build/fuzz -j "$jobs" --target fuzzers
  bash fuzz/run.sh build/fuzz "$seconds"
fi
echo "all tests passed"
