#!/usr/bin/env bash
# A long fuzzing campaign: both targets (the in-memory road of a picture, and
# the whole run) in the fast build (UndefinedBehaviorSanitizer, no
# AddressSanitizer), a third of the workers on the first (its inputs are
# whole pictures held to plain models, and slower) and the rest on the
# second; then the new inputs that add
# coverage are merged into fuzz/corpus and fuzz/run-corpus, every one of them
# and every finding is replayed under AddressSanitizer, and the figures are
# printed.  Findings are kept in the work directory it names; fix each and put
# its input into fuzz/regressions or fuzz/run-regressions.
#
# Usage: fuzz/campaign.sh [HOURS [WORKERS]]   (defaults: 1 hour, every core;
# needs clang and its fuzzer runtime)
set -euo pipefail
hours=${1:-1}
workers=${2:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=$(awk -v h="$hours" 'BEGIN { s = int(h * 3600); print (s < 10 ? 10 : s) }')
pipeline_workers=$(((workers + 2) / 3))
run_workers=$((workers - pipeline_workers > 0 ? workers - pipeline_workers : 1))
workers_of() { [ "$1" = pipeline ] && echo "$pipeline_workers" || echo "$run_workers"; }
work=$(mktemp -d /tmp/pcx-template-campaign-XXXXXX)

build() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$1" "$2" -DBUILD_TESTING=OFF -DPCX_TEMPLATE_BENCHMARKS=OFF \
    -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$1" -j "$(nproc)" --target pipeline_fuzzer run_fuzzer > /dev/null
}
build "$root/build-fuzz-fast" -DPCX_TEMPLATE_FUZZ_FAST=ON
build "$root/build-fuzz" -DPCX_TEMPLATE_FUZZ=ON

corpus_of() { [ "$1" = pipeline ] && echo "$root/fuzz/corpus" || echo "$root/fuzz/run-corpus"; }

echo "Fuzzing for $seconds s, $pipeline_workers workers on the pipeline target and $run_workers on the run target;"
echo "work in $work"
started=$(date +%s)
for target in pipeline run; do
  mkdir -p "$work/$target/new" "$work/$target/findings"
  "$root/build-fuzz-fast/${target}_fuzzer" -fork="$(workers_of "$target")" -ignore_crashes=1 -max_total_time="$seconds" \
    -close_fd_mask=3 -artifact_prefix="$work/$target/findings/" "$work/$target/new" "$(corpus_of "$target")" \
    > "$work/$target/log" 2>&1 &
done
wait
finished=$(date +%s)

echo
printf '%-9s %12s %16s %7s %9s\n' target executions 'exec/s/worker' edges findings
total=0
for target in pipeline run; do
  # Fork mode reports "#EXECUTIONS: cov: EDGES ft: ... time: SECONDS s ...".
  last=$(grep -E '^#[0-9]+: cov:' "$work/$target/log" | tail -n 1)
  executions=$(sed -E 's/^#([0-9]+):.*/\1/' <<< "$last")
  edges=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<< "$last")
  elapsed=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<< "$last")
  rate=$((executions / (elapsed > 0 ? elapsed : 1) / $(workers_of "$target")))
  findings=$(find "$work/$target/findings" -type f | wc -l)
  total=$((total + executions))
  printf '%-9s %12s %16s %7s %9s\n' "$target" "$executions" "$rate" "$edges" "$findings"
done
echo "all: $total executions in $((finished - started)) s wall time on $workers workers"

echo
for target in pipeline run; do
  corpus=$(corpus_of "$target")
  before=$(ls "$corpus" | wc -l)
  ls "$corpus" | sort > "$work/$target/before"
  # The seeds reach the large pictures already; the corpus keeps small inputs.
  find "$work/$target/new" -type f -size +64k -delete
  "$root/build-fuzz-fast/${target}_fuzzer" -merge=1 -close_fd_mask=3 "$corpus" "$work/$target/new" \
    > "$work/$target/merge.log" 2>&1
  ls "$corpus" | sort | comm -13 "$work/$target/before" - > "$work/$target/added"
  echo "$target: $(wc -l < "$work/$target/added") inputs merged into $corpus (had $before)"
  # Each new input and each finding, once more under AddressSanitizer.
  failed=0
  while read -r name; do
    "$root/build-fuzz/${target}_fuzzer" -close_fd_mask=3 "$corpus/$name" > /dev/null 2>&1 || {
      echo "  fails under AddressSanitizer: $corpus/$name"
      failed=1
    }
  done < "$work/$target/added"
  for finding in "$work/$target/findings"/*; do
    [ -e "$finding" ] || continue
    echo "  finding: $finding"
    "$root/build-fuzz/${target}_fuzzer" "$finding" 2>&1 | grep -E 'ERROR|check failed|runtime error' | head -n 3 || true
    failed=1
  done
  [ "$failed" = 0 ] && echo "  all replayed cleanly under AddressSanitizer"
done
