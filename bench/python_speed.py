"""The Python package's cost per call: one pcx_template.make against one call
of the C library (bench/library_speed) on each picture, the median of many
calls on one thread, in microseconds, in five rounds that take turns; then 16 threads at once against one,
in templates a second, the interpreter's lock released while the library
works.

    taskset -c 0 VENV/bin/python bench/python_speed.py build/bench/library_speed PICTURE...
    VENV/bin/python bench/python_speed.py --threads 16 PICTURE...
"""

import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pcx_template


def one_call_us(data):
    samples = []
    for _ in range(21):
        start = time.perf_counter()
        for _ in range(10):
            try:
                pcx_template.make(data)
            except pcx_template.PcxTemplateError:
                pass
        samples.append((time.perf_counter() - start) * 1e6 / 10)
    return statistics.median(samples)


def per_second(files, threads, seconds=2.0):
    def work(_):
        made = 0
        end = time.perf_counter() + seconds
        while time.perf_counter() < end:
            for data in files:
                try:
                    pcx_template.make(data)
                except pcx_template.PcxTemplateError:
                    pass
                made += 1
        return made

    with ThreadPoolExecutor(threads) as pool:
        return sum(pool.map(work, range(threads))) / seconds


def main():
    arguments = sys.argv[1:]
    if arguments[:1] == ["--threads"]:
        threads, paths = int(arguments[1]), arguments[2:]
        files = [Path(path).read_bytes() for path in paths]
        one, many = per_second(files, 1), per_second(files, threads)
        print(f"1 thread: {one:.0f} templates a second; {threads} threads: {many:.0f} ({many / one:.2f} times)")
        return
    library_speed, paths = arguments[0], arguments[1:]
    # Five rounds, the C library's and the package's calls in turn, each
    # first in every other round; the median of the rounds.
    native = {Path(path).name: [] for path in paths}
    mine = {Path(path).name: [] for path in paths}
    for round_number in range(5):
        def measure_native():
            printed = subprocess.run([library_speed, *paths], capture_output=True, text=True, check=True).stdout
            for line in printed.splitlines():
                name, microseconds = line.split()[:2]
                native[name].append(float(microseconds))

        def measure_mine():
            for path in paths:
                mine[Path(path).name].append(one_call_us(Path(path).read_bytes()))

        for measure in (measure_native, measure_mine) if round_number % 2 == 0 else (measure_mine, measure_native):
            measure()
    print(f"{'picture':28} {'C µs':>9} {'Python µs':>10} {'ratio':>7}")
    for path in paths:
        name = Path(path).name
        c, python = statistics.median(native[name]), statistics.median(mine[name])
        print(f"{name:28} {c:9.1f} {python:10.1f} {python / c:7.3f}")

if __name__ == "__main__":
    main()
