#!/usr/bin/env bash
# Times the whole pcx-template process on the benchmark pictures beside
# ImageMagick doing comparable work (grow by two pixels, number 4-connected
# pieces) and beside cp, the floor of any tool that reads a file and writes
# one; prints the ratios of the median times, and the peak resident memory and
# the instruction count of one run on each picture.
#
# Usage: [ROUNDS=N] bench/compare.sh [BUILD_DIR]   (default: 12 rounds, build)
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

# The three commands are timed in turns, a few runs of each per round, so
# that a slow spell of the shared machine falls on all three alike; the
# figures are taken over all rounds, and the ratios are those of the medians.
# hyperfine's warnings (runs too short to time, ImageMagick's own complaints)
# are shown only if it fails.
rounds=${ROUNDS:-12}
for picture in dense boxes solid; do
  in=$work/$picture.pcx
  echo "== $picture picture, 1290 x 810, $(stat -c %s "$in") bytes"
  "$tool" "$in" "$work/out.pcx" > /dev/null  # it must succeed: failures are ignored below
  # ImageMagick gives up on the solid picture ("too many objects": it takes
  # every colour for an object of its own); its time is then that of failing.
  ignore=()
  [ "$picture" = solid ] && ignore=(--ignore-failure)
  for round in $(seq "$rounds"); do
    hyperfine -N --style none --warmup 3 --runs 20 --export-json "$work/$picture-$round-fast.json" \
      --prepare "rm -f $work/out.pcx" \
      -n pcx-template "$tool $in $work/out.pcx" \
      -n cp "cp $in $work/out-cp.pcx" > /dev/null 2> "$work/hyperfine.txt" \
      || { cat "$work/hyperfine.txt" >&2; exit 1; }
    hyperfine -N --style none --runs 3 "${ignore[@]}" --export-json "$work/$picture-$round-magick.json" \
      -n imagemagick "$convert $in -morphology Dilate Square:2 -connected-components 4 $work/out-im.pcx" \
      > /dev/null 2> "$work/hyperfine.txt" || { cat "$work/hyperfine.txt" >&2; exit 1; }
  done
  python3 - "$work" "$picture" "$rounds" << 'PY'
import json, statistics, sys
work, picture, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = {}
for round in range(1, rounds + 1):
    for kind in ("fast", "magick"):
        for result in json.load(open(f"{work}/{picture}-{round}-{kind}.json"))["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
median = {}
for command in ("pcx-template", "imagemagick", "cp"):
    t = times[command]
    median[command] = statistics.median(t)
    print(f"{command:>12}: median {median[command] * 1e3:7.2f} ms, mean {statistics.mean(t) * 1e3:7.2f} ms"
          f" ± {statistics.stdev(t) * 1e3:5.2f} ms, {len(t)} runs")
tool, magick, floor = median["pcx-template"], median["imagemagick"], median["cp"]
print(f"ratios: ImageMagick / pcx-template = {magick / tool:.1f}, pcx-template / cp = {tool / floor:.2f}")
PY
done

if [ -x /usr/bin/time ]; then
  for picture in dense boxes solid; do
    rm -f "$work/out.pcx"
    rss=$(/usr/bin/time -v "$tool" "$work/$picture.pcx" "$work/out.pcx" 2>&1 > /dev/null \
      | awk -F': ' '/Maximum resident/ {print $2}')
    echo "peak resident memory, $picture picture: $rss KiB"
  done
fi
if command -v valgrind > /dev/null; then
  for picture in dense boxes solid; do
    rm -f "$work/out.pcx"
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$tool" "$work/$picture.pcx" "$work/out.pcx" \
      > /dev/null 2> "$work/callgrind.txt"
    echo "instructions, one run on the $picture picture: $(awk '/Collected/ {print $4}' "$work/callgrind.txt")"
  done
fi
