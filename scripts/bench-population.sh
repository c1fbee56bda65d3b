#!/usr/bin/env bash
# The least-squares method on the population (bench/population): each set
# fitted from its own guess, against its stored best minimum; prints a row
# per set and the totals (bench/population/bench.py).
#   scripts/bench-population.sh [--jobs J] [--keep DIR] [--json FILE] [--multistart K]
#                               [--population DIR]
# --multistart K adds the same table for `--method least-squares --multistart K`.
# --population DIR measures another population (a folder with sets/ and
# best.json, as bench/population/generate.py --seed=S and best.py make it).
# Builds the program in build/release first when needed (an existing build
# is used as it is: rebuild it after a change).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=6 keep=() json=() multistart=""
while (($#)); do
  case $1 in
    --population) export VRFB_POPULATION=$(cd "$2" && pwd); shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --keep) keep=(--keep "$2"); shift 2 ;;
    --json) json=(--json "$2"); shift 2 ;;
    --multistart) multistart=$2; shift 2 ;;
    *) echo "usage: $0 [--jobs J] [--keep DIR] [--json FILE] [--multistart K] [--population DIR]" >&2
       exit 2 ;;
  esac
done
"$root/scripts/setup.sh" python3
if [[ ! -x $root/build/release/src/vrfbfit || ! -x $root/build/release/src/vrfbfit-analysis ]]; then
  "$root/scripts/setup.sh"
  cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/release" -j8 --target vrfbfit vrfbfit-analysis
fi
bench=("python3" "$root/bench/population/bench.py" "$root/build/release/src/vrfbfit" --jobs "$jobs")
"${bench[@]}" "${keep[@]}" "${json[@]}" -- --method least-squares
if [[ -n $multistart ]]; then
  echo
  "${bench[@]}" -- --method least-squares --multistart "$multistart"
fi
