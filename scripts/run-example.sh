#!/usr/bin/env bash
# Builds the program and runs the estimation on examples/basic in a fresh
# scratch folder under the build tree; the console shows its report.
# Options are handed to the program: scripts/run-example.sh --method
# least-squares --report report writes the report folder there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build/release"
work="$root/build/release/example-run"
rm -rf "$work"
mkdir -p "$work"
cp "$root"/examples/basic/* "$work"/
cd "$work"
"$root/build/release/src/vrfbfit" "$@"
