#!/usr/bin/env bash
# Builds the fuzz target of the input readers (tests/fuzz/fuzz_readers.cpp)
# with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs it for SECONDS seconds (default 60) from the seed corpus in
# tests/fuzz/corpus: scripts/fuzz.sh [SECONDS] [libFuzzer options...]
# Inputs the fuzzer finds go to build/fuzz/corpus (the seeds in the project
# stay as they are); an input that breaks a property or crashes is saved as
# build/fuzz/crash-* (or leak-*, timeout-*), and the script fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true

"$root/scripts/setup.sh" clang-14 libclang-rt-14-dev

out="$root/build/fuzz"
mkdir -p "$out/corpus"
# The readers and the checks they are read with; nothing of the simulation.
sources=(
  "$root"/src/io/*.cpp
  "$root/src/estimation/run_inputs.cpp"
  "$root/src/cell/run_settings.cpp"
  "$root/src/cell/cell_model.cpp"
  "$root/tests/fuzz/fuzz_readers.cpp"
)
clang++-14 -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Wall -Wextra -Werror -ffp-contract=off \
  -I"$root/src" "${sources[@]}" -o "$out/fuzz_readers"

# The target works in a scratch folder of its own (inside build/fuzz/scratch,
# cleared here whatever way the session ends), so every path is absolute.
rm -rf "$out/scratch"
mkdir -p "$out/scratch"
trap 'rm -rf "$out/scratch"' EXIT
VRFB_FUZZ_SCRATCH="$out/scratch" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$out/fuzz_readers" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/" -print_final_stats=1 "$@" \
  "$out/corpus" "$root/tests/fuzz/corpus"
