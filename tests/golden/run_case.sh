#!/usr/bin/env bash
# Runs the program on one working folder in a fresh scratch copy and writes
# what it produced into OUT: the estimation's console (estimate.stdout,
# estimate.stderr, estimate.status), its result file (result.csv) and the
# --simulate table (simulate.stdout, simulate.stderr, simulate.status).
# Usage: run_case.sh BINARY INPUT_DIR OUT_DIR [program options...]
set -euo pipefail
binary=$1 input=$2 out=$3
shift 3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$out"
out=$(cd "$out" && pwd)
input=$(cd "$input" && pwd)
cp "$input"/*.txt "$scratch"/
cd "$scratch"
status=0
"$binary" "$@" >"$out/estimate.stdout" 2>"$out/estimate.stderr" || status=$?
echo "$status" >"$out/estimate.status"
if [[ -e "Estimated parameters.csv" ]]; then
  cp "Estimated parameters.csv" "$out/result.csv"
else
  : >"$out/result.csv"
fi
status=0
"$binary" --simulate "$@" >"$out/simulate.stdout" 2>"$out/simulate.stderr" || status=$?
echo "$status" >"$out/simulate.status"
