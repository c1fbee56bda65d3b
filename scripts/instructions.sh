#!/usr/bin/env bash
# Instructions per simulation (user space), counted by valgrind's callgrind:
# the program's --simulate mode on a scratch copy of examples/basic (one
# two-stage simulation at the starting point), counting only inside the
# objective routine ESTIMATE, so start-up, reading and printing are left out.
# Usage: scripts/instructions.sh [BINARY]   (default: the release build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" valgrind >/dev/null
binary=${1:-}
if [[ -z $binary ]]; then
  "$root/scripts/build.sh" "$root/build/release" >/dev/null
  binary="$root/build/release/src/vrfbfit"
fi
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root"/examples/basic/*.txt "$work"/
cd "$work"
valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
  --toggle-collect='*ESTIMATE*' "$binary" --simulate >/dev/null 2>"$work/valgrind.log"
count=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind.log")
printf 'instructions per simulation (examples/basic at its guess): %s (%.2f million)\n' \
  "$count" "$(echo "$count / 1000000" | bc -l)"
