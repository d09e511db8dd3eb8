#!/usr/bin/env bash
# Many drawings in a row, as a user with a folder of them runs the tool: one
# process per file, on one core and on every core (xargs -P, or GNU parallel
# when installed); and beside it the batch program, one process for
# all files with a pool of threads, pinned to one core and on every core.  The
# files per second of each and the scaling.
#
# Usage: bench/batch.sh [COUNT [BUILD_DIR]]   (defaults: 2000, build; Pillow
# draws the drawings)
set -euo pipefail
count=${1:-2000}
build=$(realpath "${2:-build}")
tool=$build/pcx-template
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Drawings of every size up to the largest: outlines and strokes in a few
# colours, a handful of areas each.
/usr/bin/python3 - "$work" "$count" << 'PY'
import random, sys
from PIL import Image, ImageDraw
folder, count = sys.argv[1], int(sys.argv[2])
for n in range(count):
    rng = random.Random(n)
    w, h = rng.randint(200, 1290), rng.randint(150, 810)
    image = Image.new("P", (w, h), 0)
    image.putpalette([rng.randrange(256) for _ in range(768)])
    draw = ImageDraw.Draw(image)
    for _ in range(rng.randint(3, 20)):
        x0, y0 = rng.randrange(w - 20), rng.randrange(h - 20)
        x1, y1 = min(w - 1, x0 + rng.randint(10, 200)), min(h - 1, y0 + rng.randint(10, 200))
        getattr(draw, rng.choice(["rectangle", "ellipse"]))((x0, y0, x1, y1), outline=rng.choice([1, 2, 3]))
    image.save(f"{folder}/drawing-{n:05}.pcx")
PY

run() {  # WORKERS: every drawing once, its template beside it; prints the seconds taken
  rm -f "$work"/*-tpl.pcx
  local start end
  start=$(date +%s.%N)
  if [ "$1" -gt 1 ] && command -v parallel > /dev/null; then
    find "$work" -name 'drawing-*.pcx' ! -name '*-tpl.pcx' -print0 | parallel -0 -j "$1" "$tool" {} > /dev/null
  else
    find "$work" -name 'drawing-*.pcx' ! -name '*-tpl.pcx' -print0 | xargs -0 -P "$1" -n 1 "$tool" > /dev/null
  fi
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

run_batch() {  # CPUS: the batch example on these processors; prints the seconds taken
  rm -f "$work"/*-tpl.pcx
  local start end
  start=$(date +%s.%N)
  find "$work" -name 'drawing-*.pcx' ! -name '*-tpl.pcx' -print0 | xargs -0 taskset -c "$1" "$build/pcx-template-batch"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

one=$(run 1)
all=$(run "$cores")
made=$(find "$work" -name '*-tpl.pcx' | wc -l)
batch_one=$(run_batch 0)
batch_all=$(run_batch "0-$((cores - 1))")
batch_made=$(find "$work" -name '*-tpl.pcx' | wc -l)
awk -v n="$count" -v one="$one" -v all="$all" -v cores="$cores" -v made="$made" -v bone="$batch_one" \
  -v ball="$batch_all" -v bmade="$batch_made" 'BEGIN {
  printf "%d drawings; templates written: %d by the tool, %d by the batch program\n", n, made, bmade
  printf "one process per file, 1 core:    %8.1f files/s (%.2f s)\n", n / one, one
  printf "one process per file, %d cores: %8.1f files/s (%.2f s), %.1f times one core\n", cores, n / all, all, one / all
  printf "batch program, 1 core:           %8.1f files/s (%.2f s)\n", n / bone, bone
  printf "batch program, %d cores:        %8.1f files/s (%.2f s), %.1f times one core\n", cores, n / ball, ball, bone / ball
}'
