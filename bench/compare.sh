#!/usr/bin/env bash
# Times the whole pcx-template process on the benchmark pictures beside
# ImageMagick doing comparable work (grow by two pixels, number 4-connected
# pieces) and beside cp, the floor of any tool that reads a file and writes
# one; prints the ratios, the peak resident memory and the instruction count
# of one run.
#
# Usage: bench/compare.sh [BUILD_DIR]      (default: build)
# Needs hyperfine and ImageMagick; valgrind and GNU time for the last two
# figures.  It installs nothing.
set -euo pipefail
build=$(realpath "${1:-build}")
tool=$build/pcx-template
make_pictures=$build/bench/make_bench_pictures
convert=/usr/bin/convert

missing=()
command -v hyperfine > /dev/null || missing+=("hyperfine (apt-get install hyperfine)")
"$convert" -version 2> /dev/null | grep -q ImageMagick || missing+=("ImageMagick (apt-get install imagemagick)")
[ -x "$tool" ] && [ -x "$make_pictures" ] || missing+=("a build in $build (cmake -S . -B build && cmake --build build)")
if [ ${#missing[@]} -gt 0 ]; then
  printf 'missing: %s\n' "${missing[@]}" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_pictures" "$work"

for picture in dense boxes solid; do
  in=$work/$picture.pcx
  echo "== $picture picture, 1290 x 810, $(stat -c %s "$in") bytes"
  "$tool" "$in" "$work/out.pcx" > /dev/null  # it must succeed: failures are ignored below
  # ImageMagick gives up on the solid picture ("too many objects": it takes
  # every colour for an object of its own); its time is then that of failing.
  ignore=()
  [ "$picture" = solid ] && ignore=(--ignore-failure)
  hyperfine -N --style basic --warmup 10 --min-runs 50 "${ignore[@]}" --export-json "$work/$picture.json" \
    --prepare "rm -f $work/out.pcx" \
    -n pcx-template "$tool $in $work/out.pcx" \
    -n imagemagick "$convert $in -morphology Dilate Square:2 -connected-components 4 $work/out-im.pcx" \
    -n cp "cp $in $work/out-cp.pcx" > "$work/$picture.txt"
  grep -E '^(Benchmark|  Time)' "$work/$picture.txt"
  python3 - "$work/$picture.json" << 'PY'
import json, sys
means = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
tool, magick, floor = means["pcx-template"], means["imagemagick"], means["cp"]
print(f"ratios: ImageMagick / pcx-template = {magick / tool:.1f}, pcx-template / cp = {tool / floor:.2f}")
PY
done

rm -f "$work/out.pcx"
if [ -x /usr/bin/time ]; then
  rss=$(/usr/bin/time -v "$tool" "$work/dense.pcx" "$work/out.pcx" 2>&1 > /dev/null | awk -F': ' '/Maximum resident/ {print $2}')
  echo "peak resident memory, dense picture: $rss KiB"
fi
rm -f "$work/out.pcx"
if command -v valgrind > /dev/null; then
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$tool" "$work/dense.pcx" "$work/out.pcx" \
    > /dev/null 2> "$work/callgrind.txt"
  echo "instructions, one run on the dense picture: $(awk '/Collected/ {print $4}' "$work/callgrind.txt")"
fi
