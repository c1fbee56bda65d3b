#!/usr/bin/env bash
# Checks that the program reproduces the recorded outputs of one working
# folder byte for byte. Usage: check_case.sh BINARY INPUT_DIR EXPECTED_DIR [program options...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$1 input=$2 expected=$3
shift 3
got=$(mktemp -d)
trap 'rm -rf "$got"' EXIT
"$here/run_case.sh" "$binary" "$input" "$got" "$@"
if ! diff -r "$expected" "$got" >"$got.diff"; then
  echo "outputs differ from $expected (options: $*):"
  head -40 "$got.diff"
  rm -f "$got.diff"
  exit 1
fi
rm -f "$got.diff"
echo "identical: $(basename "$expected") (options: ${*:-none})"
