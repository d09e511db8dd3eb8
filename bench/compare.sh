#!/usr/bin/env bash
# Times the whole pcx-template process on the benchmark set: the kinds of
# drawing people make (bench/pictures.h), some of them as ImageMagick, Pillow
# and netpbm write them (their encodings differ, and the decoder's time with
# them), and the shipped examples.
#
#   bench/compare.sh [BUILD_DIR]
#       the tool beside cp, the floor of any tool that reads a file and
#       writes one, and beside ImageMagick doing comparable work (grow by two
#       pixels, number 4-connected pieces); the ratios of the median times per
#       picture and their median over the set; then one run on each
#       picture, stage by stage: callgrind's instructions of each stage, the
#       page faults and the peak resident memory.
#   bench/compare.sh --against REVISION [BUILD_DIR]
#       A/B: the tool built at REVISION against BUILD_DIR's, on every picture
#       in one run; the ratio of the medians per picture and over the set
#       (their geometric mean).
#   bench/compare.sh --against-build OTHER_BUILD_DIR [BUILD_DIR]
#       the same A/B with OTHER_BUILD_DIR's tool, as it is built there, as
#       "before": the tool as Debian packages it against the default one.
#
# Timed fairly: every command creates a new file on every run (the script
# refuses to time one whose output exists already: writing over a file costs
# more than creating one), the order of the commands is shuffled in every
# round and printed (so that none always pays for the write-back of the one
# before), and BUILD_DIR's tool is timed twice, as two commands, whose spread
# is the noise of the run: a ratio counts only where that control agrees
# within 3 %.
#
# Usage: [ROUNDS=N] [CORES=1] [PICTURES=a,b] bench/compare.sh ...  (default:
# 12 rounds; CORES=1 pins everything to the first core; PICTURES keeps only
# the pictures named).  Needs python3, and ImageMagick for the comparison
# with cp (and its pictures as ImageMagick writes them); valgrind and GNU
# time for the last figures.  It installs nothing.
set -euo pipefail
against=""
against_build=""
if [ "${1:-}" = --against ]; then
  against=${2:?usage: bench/compare.sh --against REVISION [BUILD_DIR]}
  shift 2
elif [ "${1:-}" = --against-build ]; then
  against_build=$(realpath "${2:?usage: bench/compare.sh --against-build OTHER_BUILD_DIR [BUILD_DIR]}")
  against=$against_build
  shift 2
fi
build=$(realpath "${1:-build}")
tool=$build/pcx-template
make_pictures=$build/bench/make_bench_pictures
# A build without the benchmarks (a package's) is timed on the pictures the
# other build makes.
if [ -n "$against_build" ] && [ ! -x "$make_pictures" ]; then
  make_pictures=$against_build/bench/make_bench_pictures
fi
convert=/usr/bin/convert
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)

missing=()
command -v python3 > /dev/null || missing+=("python3")
[ -x "$tool" ] && [ -x "$make_pictures" ] || missing+=("a build in $build (cmake -S . -B build && cmake --build build)")
if [ -z "$against" ] && ! "$convert" -version 2> /dev/null | grep -q ImageMagick; then
  missing+=("ImageMagick (apt-get install imagemagick)")
fi
if [ ${#missing[@]} -gt 0 ]; then
  printf 'missing: %s\n' "${missing[@]}" >&2
  exit 1
fi

work=$(mktemp -d)
cleanup() {
  [ -z "$against" ] || [ -n "$against_build" ] || git -C "$root" worktree remove --force "$work/old" > /dev/null 2>&1 ||
    true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/pictures"
"$make_pictures" "$work/pictures"
for example in "$root"/examples/*.pcx; do
  cp "$example" "$work/pictures/example-$(basename "$example")"
done
# The same drawings as other programs write them.
for drawing in colouring crossing text small; do
  from=$work/pictures/$drawing.pcx
  if command -v pcxtoppm > /dev/null && command -v ppmtopcx > /dev/null; then
    pcxtoppm "$from" 2> /dev/null | ppmtopcx -8bit > "$work/pictures/netpbm-$drawing.pcx" 2> /dev/null
  fi
  if "$convert" -version 2> /dev/null | grep -q ImageMagick; then
    "$convert" "$from" -set colorspace sRGB -type Palette "$work/pictures/imagemagick-$drawing.pcx"
  fi
  if /usr/bin/python3 -c 'import PIL' 2> /dev/null; then
    /usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])' \
      "$from" "$work/pictures/pillow-$drawing.pcx"
  fi
done
if [ -n "${PICTURES:-}" ]; then
  for picture in "$work"/pictures/*.pcx; do
    case ",$PICTURES," in *",$(basename "$picture" .pcx),"*) ;; *) rm "$picture" ;; esac
  done
fi

old_tool=""
if [ -n "$against_build" ]; then
  old_tool=$against_build/pcx-template
  [ -x "$old_tool" ] || { echo "no tool in $against_build" >&2; exit 1; }
  echo "A/B: $old_tool against $build"
elif [ -n "$against" ]; then
  git -C "$root" worktree add --detach "$work/old" "$against" > /dev/null 2>&1
  cmake -S "$work/old" -B "$work/old-build" -DBUILD_TESTING=OFF -DPCX_TEMPLATE_BENCHMARKS=OFF > /dev/null
  cmake --build "$work/old-build" -j "$(nproc)" --target pcx-template > /dev/null
  old_tool=$work/old-build/pcx-template
  echo "A/B: $against ($old_tool) against $build"
fi

pin=()
if [ "${CORES:-}" = 1 ]; then
  pin=(taskset -c 0)
  echo "pinned to one core (taskset -c 0)"
fi

"${pin[@]}" python3 - "$work" "$tool" "$convert" "${ROUNDS:-12}" "$old_tool" << 'PY'
import glob, math, os, random, statistics, sys, time

work, tool, convert, rounds, old_tool = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
devnull = os.open(os.devnull, os.O_RDWR)
serial = 0

def run(argv, output):
    """Times one run, from its start to its end, into a new file."""
    if os.path.lexists(output):
        sys.exit(f"refusing to time {argv[0]}: its output {output} exists already")
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1),
               (os.POSIX_SPAWN_DUP2, devnull, 2)]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter_ns() - start
    if os.path.lexists(output):
        os.unlink(output)
    return elapsed, os.waitstatus_to_exitcode(status)

def commands_for(source):
    same = lambda binary: (lambda out: [binary, source, out], 20)
    if old_tool:
        return {"before": same(old_tool), "after": same(tool), "after (control)": same(tool)}
    return {
        "pcx-template": same(tool),
        "pcx-template (control)": same(tool),
        "cp": (lambda out: ["/bin/cp", source, out], 20),
        "imagemagick": (lambda out: [convert, source, "-morphology", "Dilate", "Square:2",
                                     "-connected-components", "4", out], 2),
    }

rows = []
for source in sorted(glob.glob(f"{work}/pictures/*.pcx")):
    picture = os.path.basename(source)[:-4]
    print(f"== {picture}, {os.path.getsize(source)} bytes")
    commands = commands_for(source)
    times = {name: [] for name in commands}
    statuses = {}
    for round in range(rounds):
        order = list(commands)
        random.shuffle(order)
        print(f"round {round + 1:2}: " + ", ".join(order))
        for name in order:
            make, runs = commands[name]
            for _ in range(runs + (1 if round == 0 else 0)):  # the first round warms up once
                serial += 1
                elapsed, status = run(make(f"{work}/out-{serial}.pcx"), f"{work}/out-{serial}.pcx")
                # The tool refuses some pictures (more than 64 areas), and
                # ImageMagick gives up on some ("too many objects"): their
                # time is then that of refusing, the same status every time.
                if statuses.setdefault(name, status) != status:
                    sys.exit(f"{name} ended with {status}, before with {statuses[name]}")
                times[name].append(elapsed)
            if round == 0:
                times[name].pop(0)
    median = {name: statistics.median(t) / 1e6 for name, t in times.items()}
    for name, t in times.items():
        print(f"{name:>23}: median {median[name]:7.3f} ms, {len(t)} runs, status {statuses[name]}")
    first, control = ("after", "after (control)") if old_tool else ("pcx-template", "pcx-template (control)")
    spread = abs(median[first] - median[control]) / min(median[first], median[control]) * 100
    verdict = "counts" if spread <= 3 else "does not count: more than 3 %"
    print(f"control: the tool against itself {spread:.1f} % apart ({verdict})")
    if old_tool:
        ratio = median["after"] / median["before"]
        print(f"after / before = {ratio:.3f}")
        rows.append((picture, median["before"], median["after"], ratio, spread))
    else:
        ratio = median["pcx-template"] / median["cp"]
        print(f"ratios: pcx-template / cp = {ratio:.2f}, "
              f"ImageMagick / pcx-template = {median['imagemagick'] / median['pcx-template']:.1f}")
        rows.append((picture, median["pcx-template"], median["cp"], ratio, spread))

print("\n== the whole set")
if old_tool:
    print(f"{'picture':<28} {'before ms':>10} {'after ms':>10} {'after/before':>13} {'control %':>10}")
else:
    print(f"{'picture':<28} {'tool ms':>10} {'cp ms':>10} {'tool/cp':>13} {'control %':>10}")
for picture, a, b, ratio, spread in rows:
    print(f"{picture:<28} {a:>10.3f} {b:>10.3f} {ratio:>13.3f} {spread:>10.1f}")
ratios = [r[3] for r in rows]
geometric = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
print(f"over the set: median ratio {statistics.median(ratios):.3f}, geometric mean {geometric:.3f}, "
      f"largest {max(ratios):.3f}; largest control spread {max(r[4] for r in rows):.1f} %")
PY

if [ -n "$against" ]; then
  exit 0
fi
# One run on each picture, stage by stage: callgrind's instructions of each
# stage (its functions' inclusive counts: the reading of the picture, the
# growth, the labelling, the encoding and writing of the template, the
# canvas's making, and the rest, the process's start and end among it), the
# page faults and the peak resident memory.
if command -v valgrind > /dev/null && command -v callgrind_annotate > /dev/null && [ -x /usr/bin/time ]; then
  printf '\n== one run, stage by stage (instructions, thousands)\n'
  printf '%-24s %8s %8s %8s %8s %8s %8s %8s %7s %8s\n' picture total decode growth label write canvas rest faults 'peak KiB'
  for picture in "$work"/pictures/*.pcx; do
    rm -f "$work/out.pcx"
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$tool" "$picture" "$work/out.pcx" \
      > /dev/null 2>&1 || true
    rm -f "$work/out.pcx"
    /usr/bin/time -v "$tool" "$picture" "$work/out.pcx" > /dev/null 2> "$work/time.txt" || true
    callgrind_annotate --inclusive=yes --threshold=100 "$work/callgrind.out" \
      | python3 -c '
import re, sys
picture, time_file = sys.argv[1], sys.argv[2]
counts = {}
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+) .*?(?:\?\?\?|\S+):(?:\(anonymous namespace\)::)?([\w:~]+)\(", line)
    total = re.match(r"\s*([\d,]+) .*PROGRAM TOTALS", line)
    if total:
        counts["total"] = int(total.group(1).replace(",", ""))
    elif m:
        counts.setdefault(m.group(2), int(m.group(1).replace(",", "")))
get = lambda name: counts.get(name, 0)
stages = {"decode": get("pcx_decode"), "growth": get("find_areas") - get("label_areas"),
          "label": get("label_areas"), "write": get("write_template"), "canvas": get("canvas_block::create")}
rest = get("total") - sum(stages.values())
times = open(time_file).read()
faults = re.search(r"Minor \(reclaiming a frame\) page faults: (\d+)", times)
peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", times)
cells = [get("total")] + list(stages.values()) + [rest]
faults = faults.group(1) if faults else "?"
peak = peak.group(1) if peak else "?"
print(f"{picture:<24} " + " ".join(f"{c / 1000:8.0f}" for c in cells) + f" {faults:>7} {peak:>8}")
' "$(basename "$picture" .pcx)" "$work/time.txt"
  done
fi
