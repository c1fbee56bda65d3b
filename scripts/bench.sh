#!/usr/bin/env bash
# Builds and runs the benchmarks (Release, Google Benchmark from Debian):
# one simulation on one thread, one evaluation on 1 and 6 threads, the whole
# example estimation on 1 and on all threads (bench/bench_simulation.cpp);
# then the wall time of the program itself on examples/basic (start-up,
# reading and writing included) with --threads 1 and the default, its peak
# memory, and the instructions per simulation (scripts/instructions.sh);
# then a batch of 24 sets on one process and under mpirun with 1, 2 and 4
# ranks dividing the same threads (sets per second and the efficiency), and
# a multi-start run in one folder likewise, its starts and profile walks
# spread over the ranks; last the least-squares method's whole analysis on
# one thread with its Jacobians from sensitivities and from differences side
# by side (scripts/bench-jacobian.sh: wall time, instructions, simulations,
# work).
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

# The batch: 24 sets (the test series' six fitted sets, four copies each)
# fitted by least squares with the uncertainty, on one process with all
# hardware threads, then under mpirun with 1, 2 and 4 ranks dividing the
# same threads; the best of 3 interleaved rounds each (--force fits every
# set each time), so that the machine's other work weighs on all alike.
# Efficiency: sets per second per thread against the one process.
threads=$(nproc)
batchdir="$work/batch"
mkdir "$batchdir"
for copy in 1 2 3 4; do
  for s in 1 2 3 4 5 10; do
    cp -r "$root/tests/batch/data/series/cycle-$s" "$batchdir/set-$copy-$s"
  done
done
sets=$(ls "$batchdir" | wc -l)
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
batch_args=(--batch "$batchdir" --method least-squares --force)
milliseconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || [[ $? -eq 7 ]]
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
# The best of 3 interleaved rounds of a run with the given options, on one
# process with all threads (best[one]) and under mpirun with 1, 2 and 4
# ranks dividing them (best[1], best[2], best[4]), in milliseconds.
declare -A best
bestTimes() {
  best=()
  local round ranks t
  for round in 1 2 3; do
    t=$(milliseconds "$root/build/bench/src/vrfbfit" "$@" --threads "$threads")
    if [[ -z ${best[one]:-} || $t -lt ${best[one]} ]]; then best[one]=$t; fi
    for ranks in 1 2 4; do
      t=$(milliseconds mpirun --oversubscribe --bind-to none -n "$ranks" \
            "$root/build/bench/src/vrfbfit-mpi" "$@" --threads $((threads / ranks)))
      if [[ -z ${best[$ranks]:-} || $t -lt ${best[$ranks]} ]]; then best[$ranks]=$t; fi
    done
  done
}
bestTimes "${batch_args[@]}"
echo
echo "a batch of $sets sets (--method least-squares), $threads threads in all, best of 3 rounds:"
one=${best[one]}
printf '  %-34s %7.2f s  %6.2f sets/s\n' "one process, $threads threads" "$(echo "$one / 1000" | bc -l)" \
  "$(echo "$sets * 1000 / $one" | bc -l)"
for ranks in 1 2 4; do
  per=$(( threads / ranks ))
  t=${best[$ranks]}
  printf '  %-34s %7.2f s  %6.2f sets/s  efficiency %3.0f %%\n' "mpirun -n $ranks, $per threads each" \
    "$(echo "$t / 1000" | bc -l)" "$(echo "$sets * 1000 / $t" | bc -l)" \
    "$(echo "100 * $one * $threads / ($t * $ranks * $per)" | bc -l)"
done

# A multi-start in one folder: 48 further starts by least squares (with the
# uncertainty and its profiles) on examples/basic, on one process with all
# hardware threads, then under mpirun with 1, 2 and 4 ranks dividing them;
# the starts, the replacements of failed ones and the profile walks are
# spread over the ranks, the steps between them made by every rank on its
# own threads. Efficiency as above.
multi="$work/multi"
mkdir "$multi"
cp "$root"/examples/basic/*.txt "$multi"/
cd "$multi"
bestTimes --method least-squares --multistart 48
echo
echo "a multi-start of 49 starts on examples/basic (--method least-squares), $threads threads in all, best of 3 rounds:"
one=${best[one]}
printf '  %-34s %7.2f s\n' "one process, $threads threads" "$(echo "$one / 1000" | bc -l)"
for ranks in 1 2 4; do
  per=$(( threads / ranks ))
  t=${best[$ranks]}
  printf '  %-34s %7.2f s  efficiency %3.0f %%\n' "mpirun -n $ranks, $per threads each" \
    "$(echo "$t / 1000" | bc -l)" "$(echo "100 * $one * $threads / ($t * $ranks * $per)" | bc -l)"
done
"$root/scripts/bench-jacobian.sh" "$root/build/bench/src/vrfbfit" "$root/examples/basic"
