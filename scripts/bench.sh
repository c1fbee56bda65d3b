#!/usr/bin/env bash
# Builds and runs the benchmarks (Release, Google Benchmark from Debian):
# one simulation on one thread, one evaluation on 1 and 6 threads, the whole
# example estimation on 1 and on all threads (bench/bench_simulation.cpp);
# then the wall time of the program itself on examples/basic (start-up,
# reading and writing included) with --threads 1 and the default, its peak
# memory, and the instructions per simulation (scripts/instructions.sh).
# Extra arguments go to the benchmark program (e.g. --benchmark_filter=Sim).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" libbenchmark-dev
"$root/scripts/build.sh" "$root/build/bench" -DVRFB_BENCH=ON
"$root/build/bench/bench/bench_simulation" "$@"

binary="$root/build/bench/src/vrfbfit"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root"/examples/basic/*.txt "$work"/
cd "$work"
echo
echo "the program on examples/basic ($(nproc) hardware threads), best of 20 runs:"
for opts in "--threads 1" ""; do
  best=""
  for run in $(seq 20); do
    start=$(date +%s%N)
    "$binary" $opts >/dev/null
    end=$(date +%s%N)
    t=$(( (end - start) / 1000 ))
    [[ -z $best || $t -lt $best ]] && best=$t
  done
  printf '  %-12s %8.2f ms wall\n' "${opts:-(default)}" "$(echo "$best / 1000" | bc -l)"
done
peak=$( { /usr/bin/time -f '%M' "$binary" >/dev/null; } 2>&1 | tail -1)
echo "  peak memory (default threads): ${peak} KB"
"$root/scripts/instructions.sh" "$binary"
