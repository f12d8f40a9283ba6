#!/bin/sh
# dtf-build then dtf-export gives the picture back for every lossless format
# code, in both byte orders; pixels are compared through 32-bit files.
set -e
tool="$1"
pics="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each picture's 32-bit file, to compare with, is built once.
for pic in badge flag sky; do
  "$tool" dtf-build "$pics/$pic.png" "$work/want_$pic.dtf" --format 02000000
done
check() {  # picture code [--swap]
  "$tool" dtf-build "$pics/$1.png" "$work/a.dtf" --format "$2" $3
  "$tool" dtf-info "$work/a.dtf" > /dev/null
  "$tool" dtf-export "$work/a.dtf" "$work/b.png"
  "$tool" dtf-build "$work/b.png" "$work/got.dtf" --format 02000000
  cmp "$work/want_$1.dtf" "$work/got.dtf" || { echo "picture $1 code $2 $3 changed"; exit 1; }
}
for swap in "" --swap; do
  check badge 02000000 $swap
  check badge 02325350 $swap
  check flag 0a000000 $swap
  check flag 0a325350 $swap
  check flag 8a325350 $swap
  check sky 09000000 $swap
  check sky 0b000000 $swap
  check sky 0b325350 $swap
  check sky 8b325350 $swap
  check sky 01000000 $swap
  check sky 0c000000 $swap
  check sky 0c325350 $swap
done
# Lossy codes still build and read.
for code in 06000000 07000000 07325350 08000000; do
  pic=badge; [ $code = 08000000 ] && pic=flag
  "$tool" dtf-build "$pics/$pic.png" "$work/a.dtf" --format $code
  "$tool" dtf-export "$work/a.dtf" "$work/b.png"
done
# A picture that does not fit its code is refused.
if "$tool" dtf-build "$pics/badge.png" "$work/a.dtf" --format 0b325350 2>/dev/null; then exit 1; fi
# The three pictures as one group: the 8-bit image goes over the 24-bit one.
"$tool" dtf-build "$pics/badge.png" "$work/badge.dtf" --format 0c325350
"$tool" dtf-build "$pics/sky.png" "$work/sky.dtf" --format 0b325350
"$tool" dtf-build "$pics/flag.png" "$work/flag.dtf" --format 8a325350
"$tool" tex-layout "$work/badge.dtf" "$work/sky.dtf" "$work/flag.dtf" > "$work/layout.txt"
grep -q "sky.dtf *bitmap  1  block     9  PSMT8H" "$work/layout.txt" || { cat "$work/layout.txt"; exit 1; }
grep -q "capture pointer 25" "$work/layout.txt" || { cat "$work/layout.txt"; exit 1; }
echo ok
