#!/usr/bin/env bash
# Builds the tool as it was at an earlier revision and holds today's build to
# it: on every example, seed, benchmark and generated picture both must print
# the same, end with the same status and write the same bytes.  Speed work
# must never change an output.
#
# Usage: bench/same_output.sh REVISION [BUILD_DIR]   (Pillow draws the
# generated pictures)
set -euo pipefail
revision=${1:?usage: bench/same_output.sh REVISION [BUILD_DIR]}
build=$(realpath "${2:-build}")
root=$(git rev-parse --show-toplevel)
work=$(mktemp -d)
trap 'git -C "$root" worktree remove --force "$work/old" > /dev/null 2>&1 || true; rm -rf "$work"' EXIT

git -C "$root" worktree add --detach "$work/old" "$revision" > /dev/null 2>&1
cmake -S "$work/old" -B "$work/old-build" -DBUILD_TESTING=OFF -DPCX_TEMPLATE_BENCHMARKS=OFF > /dev/null
cmake --build "$work/old-build" -j "$(nproc)" --target pcx-template > /dev/null

mkdir "$work/pictures"
for source in examples fuzz/corpus; do
  for picture in "$root/$source"/*.pcx; do
    cp "$picture" "$work/pictures/${source//\//-}-$(basename "$picture")"
  done
done
"$build/bench/make_bench_pictures" "$work/pictures"
# Random drawings of every size up to the largest, odd widths (padded rows)
# included: lines, outlines and specks in a few colours, from one area to
# more than a template holds.
if /usr/bin/python3 -c 'import PIL' 2> /dev/null; then
  /usr/bin/python3 - "$work/pictures" << 'PY'
import random, sys
from PIL import Image, ImageDraw
for seed in range(60):
    rng = random.Random(seed)
    w, h = rng.randint(8, 1290), rng.randint(8, 810)
    image = Image.new("P", (w, h), 0)
    image.putpalette([rng.randrange(256) for _ in range(768)])
    draw = ImageDraw.Draw(image)
    for _ in range(rng.choice([1, 5, 30, 70, 150])):
        x0, y0 = rng.randrange(w), rng.randrange(h)
        x1, y1 = min(w - 1, x0 + rng.randint(0, 120)), min(h - 1, y0 + rng.randint(0, 120))
        colour = rng.choice([1, 2, 3, 200, 255])
        shape = rng.randrange(4)
        if shape == 0:
            draw.line((x0, y0, x1, y1), fill=colour)
        elif shape == 1:
            draw.rectangle((x0, y0, x1, y1), outline=colour)
        elif shape == 2:
            draw.ellipse((x0, y0, x1, y1), outline=colour)
        else:
            draw.point((x0, y0), fill=colour)
    image.save(f"{sys.argv[1]}/random-{seed}.pcx")
PY
fi

# Inputs beyond the room the tool's canvas leaves for them in its huge page
# (about 1 MiB), and at its edge: the dense picture lengthened by bytes
# between its data and its palette (so that the file is the room's length,
# one byte more, and 1 MiB more), with bytes after its palette, and rows
# stored as 65,535 bytes, each pixel coded as itself.
python3 - "$work/pictures" << 'PY'
import struct, sys
folder = sys.argv[1]
dense = open(f"{folder}/dense.pcx", "rb").read()
room = (2 << 20) - (1300 * 820 + 4095) // 4096 * 4096
for name, length in (("room", room), ("room-and-one", room + 1), ("room-and-a-mebibyte", room + (1 << 20))):
    filler = bytes(length - len(dense))
    open(f"{folder}/long-{name}.pcx", "wb").write(dense[:-769] + filler + dense[-769:])
open(f"{folder}/long-after-palette.pcx", "wb").write(dense + bytes(1 << 20))
width, rows, stored = 40, 20, 65535
header = bytearray(128)
header[0:4] = bytes([10, 5, 1, 8])
struct.pack_into("<4H", header, 4, 0, 0, width - 1, rows - 1)
header[65] = 1
struct.pack_into("<H", header, 66, stored)
data = bytearray()
for y in range(rows):
    row = bytearray(stored)
    for x in range(width):
        row[x] = 3 if (x // 4 + y // 4) % 2 else 0
    data += row
palette = bytes([12]) + bytes(range(256)) * 3
open(f"{folder}/long-rows-of-65535.pcx", "wb").write(bytes(header) + bytes(data) + palette)
PY

compared=0
differing=0
for picture in "$work"/pictures/*.pcx; do
  for side in old new; do
    tool=$build/pcx-template
    [ $side = old ] && tool=$work/old-build/pcx-template
    run=$work/run-$side
    rm -rf "$run" && mkdir "$run"
    status=0
    (cd "$run" && "$tool" "$picture" out.pcx > stdout 2>&1) || status=$?
    { cat "$run/stdout"; echo "status $status"; [ -e "$run/out.pcx" ] && cat "$run/out.pcx"; } > "$work/$side.all"
  done
  if ! cmp -s "$work/old.all" "$work/new.all"; then
    echo "differs: $(basename "$picture")"
    differing=$((differing + 1))
  fi
  compared=$((compared + 1))
done
echo "$compared pictures compared with $revision, $differing differing"
[ "$differing" -eq 0 ]
