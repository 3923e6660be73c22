#!/usr/bin/env bash
# Writes image files with ImageMagick and netpbm, each beside a plain-text dump of its pixels made by
# the same tool, and lists them in manifest.txt as "file reference" lines; a file the readers must
# reject has "-" as its reference: make_tool_files.sh OUT_DIR
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"

# The packaged binary directly, so nothing between us and the tool changes its output.
im=$(command -v convert-im6.q16 || command -v convert) || { echo "ImageMagick convert not found" >&2; exit 1; }
for tool in ppmtobmp bmptopnm pnmtoplainpnm ppmtoppm pgmtopgm; do
  command -v "$tool" >/dev/null || { echo "netpbm's $tool not found" >&2; exit 1; }
done

: > manifest.txt
add() { echo "$1 $2" >> manifest.txt; }
# ImageMagick's own decode, as plain PPM.
im_reference() { "$im" "$1" -compress none "ppm:$1.ref"; add "$1" "$1.ref"; }
# netpbm's own decode, as plain PNM.
netpbm_reference() {
  case $1 in
    *.bmp) bmptopnm "$1" 2>/dev/null | pnmtoplainpnm > "$1.ref" ;;
    *) pnmtoplainpnm "$1" > "$1.ref" ;;
  esac
  add "$1" "$1.ref"
}

# Widths 7, 1, 2 and 4 give every amount of row padding for 24-bit rows.
for size in 7x5 1x3 2x2 4x2; do
  "$im" -size "$size" -seed 3 plasma:fractal -depth 8 "colour-$size.ppm"
  "$im" "colour-$size.ppm" -colorspace gray -depth 8 "grey-$size.pgm"
  colour=colour-$size.ppm
  grey=grey-$size.pgm

  "$im" "$colour" -compress none "BMP3:im-24-$size.bmp"; im_reference "im-24-$size.bmp"
  "$im" "$colour" -compress none "im-24-v5-$size.bmp"; im_reference "im-24-v5-$size.bmp"
  "$im" "$colour" -alpha on -define bmp3:alpha=true -compress none "BMP3:im-32-$size.bmp"
  im_reference "im-32-$size.bmp"
  # With 16 colours or fewer ImageMagick writes 4 bits per pixel, which the readers reject.
  if [ "$size" = 7x5 ]; then
    "$im" "$colour" -type palette -compress none "BMP3:im-8-$size.bmp"; im_reference "im-8-$size.bmp"
    "$im" "$grey" -type palette -compress none "im-8-v5-$size.bmp"; im_reference "im-8-v5-$size.bmp"
  else
    "$im" "$colour" -type palette -compress none "BMP3:im-4-$size.bmp"; add "im-4-$size.bmp" -
  fi
  "$im" "$colour" "im-$size.ppm"; im_reference "im-$size.ppm"
  "$im" "$grey" "im-$size.pgm"; im_reference "im-$size.pgm"

  ppmtobmp -bpp=24 "$colour" > "netpbm-24-$size.bmp" 2>/dev/null; netpbm_reference "netpbm-24-$size.bmp"
  ppmtobmp -bpp=8 "$grey" > "netpbm-8-$size.bmp" 2>/dev/null; netpbm_reference "netpbm-8-$size.bmp"
  ppmtoppm < "$colour" > "netpbm-$size.ppm"; netpbm_reference "netpbm-$size.ppm"
  pgmtopgm < "$grey" > "netpbm-$size.pgm"; netpbm_reference "netpbm-$size.pgm"
done
