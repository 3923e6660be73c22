#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for a bounded time: run.sh BUILD_DIR SECONDS
# Each fuzzer starts from its seed corpus in fuzz/corpus/<reader>/ (left unchanged: new inputs go to a
# scratch copy) and fails the run on a crash, a leak, a sanitizer report or a time-out.
set -euo pipefail
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

found=0
for fuzzer in "$build"/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  found=1
  reader=${fuzzer##*/fuzz_}
  seeds=$here/corpus/$reader
  [ -d "$seeds" ] || { echo "no seed corpus for $reader" >&2; exit 1; }
  corpus=$scratch/$reader
  mkdir -p "$corpus" "$scratch/artifacts-$reader"
  log=$scratch/$reader.log
  echo "fuzzing $reader for ${seconds} s"
  if ! "$fuzzer" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -malloc_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 \
      -artifact_prefix="$scratch/artifacts-$reader/" > "$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzzer $reader failed" >&2
    for artifact in "$scratch/artifacts-$reader"/*; do
      [ -f "$artifact" ] && { echo "input $artifact:" >&2; xxd "$artifact" | head -n 20 >&2; }
    done
    exit 1
  fi
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo "?")
  echo "fuzzer $reader: $runs executions, no crash or leak"
done
[ "$found" -eq 1 ] || { echo "no fuzzers in $build/fuzz" >&2; exit 1; }
