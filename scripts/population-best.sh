#!/usr/bin/env bash
# Finds the best minimum of every set of the population once, by an
# exhaustive search (bench/population/best.py), and stores it in
# bench/population/best.json: scripts/population-best.sh [--jobs J]
# [--threads T] [--multistart K] [--interior M] [SET...]
# Builds the program in build/release first when needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" python3
if [[ ! -x $root/build/release/src/vrfbfit || ! -x $root/build/release/src/vrfbfit-analysis ]]; then
  cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/release" -j8 --target vrfbfit vrfbfit-analysis
fi
exec python3 "$root/bench/population/best.py" "$root/build/release/src/vrfbfit" "$@"
