#!/usr/bin/env bash
# Builds and runs the benchmarks (Release, Google Benchmark from Debian).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if ! dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q "install ok installed"; then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq libbenchmark-dev
fi
"$root/scripts/build.sh" "$root/build/bench" -DVRFB_BENCH=ON
"$root/build/bench/bench/bench_simulation" "$@"
