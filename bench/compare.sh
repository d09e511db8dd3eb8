#!/usr/bin/env bash
# Times the whole pcx-template process on the benchmark pictures beside
# ImageMagick doing comparable work (grow by two pixels, number 4-connected
# pieces) and beside cp, the floor of any tool that reads a file and writes
# one; prints the ratios of the median times, and the peak resident memory and
# the instruction count of one run on each picture.
#
# Timed fairly: every command creates a new file on every run (the script
# refuses to time one whose output exists already: writing over a file costs
# more than creating one), the order of the commands is shuffled in every
# round and printed (so that none always pays for the write-back of the one
# before), and the tool is timed twice, as two commands, whose spread is the
# noise of the run: a ratio counts only where that control agrees within 3 %.
#
# Usage: [ROUNDS=N] [CORES=1] bench/compare.sh [BUILD_DIR]   (default: 12
# rounds, build; CORES=1 pins everything to the first core).  Needs
# ImageMagick and python3; valgrind and GNU time for the last two figures.
# It installs nothing.
set -euo pipefail
build=$(realpath "${1:-build}")
tool=$build/pcx-template
make_pictures=$build/bench/make_bench_pictures
convert=/usr/bin/convert

missing=()
"$convert" -version 2> /dev/null | grep -q ImageMagick || missing+=("ImageMagick (apt-get install imagemagick)")
command -v python3 > /dev/null || missing+=("python3")
[ -x "$tool" ] && [ -x "$make_pictures" ] || missing+=("a build in $build (cmake -S . -B build && cmake --build build)")
if [ ${#missing[@]} -gt 0 ]; then
  printf 'missing: %s\n' "${missing[@]}" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_pictures" "$work"
pin=()
if [ "${CORES:-}" = 1 ]; then
  pin=(taskset -c 0)
  echo "pinned to one core (taskset -c 0)"
fi

"${pin[@]}" python3 - "$work" "$tool" "$convert" "${ROUNDS:-12}" << 'PY'
import os, random, statistics, sys, time

work, tool, convert, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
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

for picture in ("dense", "boxes", "solid"):
    source = f"{work}/{picture}.pcx"
    print(f"== {picture} picture, 1290 x 810, {os.path.getsize(source)} bytes")
    commands = {
        "pcx-template": (lambda out: [tool, source, out], 20),
        "pcx-template (control)": (lambda out: [tool, source, out], 20),
        "cp": (lambda out: ["/bin/cp", source, out], 20),
        "imagemagick": (lambda out: [convert, source, "-morphology", "Dilate", "Square:2",
                                     "-connected-components", "4", out], 2),
    }
    times = {name: [] for name in commands}
    for round in range(rounds):
        order = list(commands)
        random.shuffle(order)
        print(f"round {round + 1:2}: " + ", ".join(order))
        for name in order:
            make, runs = commands[name]
            for _ in range(runs + (1 if round == 0 else 0)):  # the first round warms up once
                serial += 1
                elapsed, status = run(make(f"{work}/out-{serial}.pcx"), f"{work}/out-{serial}.pcx")
                # ImageMagick gives up on the solid picture ("too many
                # objects"); its time is then that of failing.
                if status != 0 and name != "imagemagick":
                    sys.exit(f"{name} failed with status {status}")
                times[name].append(elapsed)
            if round == 0:
                times[name].pop(0)
    median = {name: statistics.median(t) / 1e6 for name, t in times.items()}
    for name, t in times.items():
        print(f"{name:>23}: median {median[name]:7.3f} ms, {len(t)} runs")
    tool_ms, control_ms = median["pcx-template"], median["pcx-template (control)"]
    spread = abs(tool_ms - control_ms) / min(tool_ms, control_ms) * 100
    verdict = "counts" if spread <= 3 else "does not count: more than 3 %"
    print(f"control: the tool against itself {spread:.1f} % apart ({verdict})")
    print(f"ratios: pcx-template / cp = {tool_ms / median['cp']:.2f}, "
          f"ImageMagick / pcx-template = {median['imagemagick'] / tool_ms:.1f}")
PY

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
