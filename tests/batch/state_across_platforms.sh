#!/usr/bin/env bash
# One state file for the build machine's velquin-batch and velquin-batch.exe (under Wine): the same seed
# gives the same state, PNG and JSON on both, and a run stopped by one and resumed by the other gives the
# bytes of a run that never stopped, for a PPM and a JPEG picture.
# Usage: state_across_platforms.sh NATIVE_VELQUIN_BATCH WINDOWS_VELQUIN_BATCH_EXE
set -euo pipefail
native=$(realpath "$1")
windows=$(realpath "$2")
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"

on_native() { "$native" "$@" --quiet; }
on_windows() { wine "$windows" "$@" --quiet </dev/null; }
same() {
  if ! cmp "$1" "$2"; then
    echo "FAIL: $3" >&2
    exit 1
  fi
}

# A 48 x 32 picture with structure in every channel, and the same as JPEG.
{
  printf 'P6\n48 32\n255\n'
  for ((y = 0; y < 32; y++)); do
    for ((x = 0; x < 48; x++)); do
      printf "\\$(printf %03o $(((x * 5 + y * 3) % 256)))\\$(printf %03o $(((x * y) % 256)))\\$(printf %03o $((((x / 8 + y / 8) % 2) * 200 + 20)))"
    done
  done
} >pattern.ppm
cjpeg -quality 90 pattern.ppm >pattern.jpg

for picture in pattern.ppm pattern.jpg; do
  echo "== $picture"
  whole=(--seed 31 --iterations 1200)
  first=(--seed 31 --iterations 700)
  rest=(--iterations 500)
  on_native "$picture" "${whole[@]}" --state n.state --out n.png --genome n.json
  on_windows "$picture" "${whole[@]}" --state w.state --out w.png --genome w.json
  same n.state w.state "$picture: the same seed, another state"
  same n.png w.png "$picture: the same seed, another PNG"
  same n.json w.json "$picture: the same seed, another JSON"

  on_native "$picture" "${first[@]}" --state n-first.state
  on_windows "$picture" --resume n-first.state "${rest[@]}" --state nw.state --out nw.png --genome nw.json
  same nw.state n.state "$picture: written on Linux, resumed on Windows: another state"
  same nw.png n.png "$picture: written on Linux, resumed on Windows: another PNG"
  same nw.json n.json "$picture: written on Linux, resumed on Windows: another JSON"

  on_windows "$picture" "${first[@]}" --state w-first.state
  same w-first.state n-first.state "$picture: the first part differs"
  on_native "$picture" --resume w-first.state "${rest[@]}" --state wn.state --out wn.png --genome wn.json
  same wn.state n.state "$picture: written on Windows, resumed on Linux: another state"
  same wn.png n.png "$picture: written on Windows, resumed on Linux: another PNG"
  same wn.json n.json "$picture: written on Windows, resumed on Linux: another JSON"
done
echo "one state file for both builds"
