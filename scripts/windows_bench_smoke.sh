#!/usr/bin/env bash
# Runs every benchmark program of the Windows build (build/windows, made by scripts/windows.sh) once
# briefly under Wine, on an X display (Xvfb when DISPLAY is unset): the benchmarks' smoke run for the
# Windows build. A program that fails or ends with a benchmark's error fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
shopt -s nullglob
programs=(build/windows/bench/bench_*.exe)
if [ ${#programs[@]} -eq 0 ]; then
  echo "no benchmark programs in build/windows/bench: run scripts/windows.sh first" >&2
  exit 1
fi

source scripts/x_display.sh
source scripts/wine_prefix.sh build/windows-wine
stop_wine() {
  wineserver -k 2>/dev/null || true
  velquin_stop_x_display
}
trap stop_wine EXIT
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1

output=$(mktemp)
for benchmark in "${programs[@]}"; do
  # A benchmark that reports an error still ends with status 0; its error shows in the output.
  if ! wine "$benchmark" --benchmark_min_time=0.01 </dev/null >"$output" 2>&1 || grep -q "ERROR OCCURRED" "$output"; then
    cat "$output"
    rm -f "$output"
    echo "failed: $(basename "$benchmark") under Wine" >&2
    exit 1
  fi
  echo "ran $(basename "$benchmark") under Wine"
done
rm -f "$output"
