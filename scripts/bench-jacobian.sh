#!/usr/bin/env bash
# The least-squares method's whole analysis (fit, uncertainty, profiles) on
# one thread, with the Jacobians from the integrator's sensitivities and
# from differences side by side: the computation's wall time (the best of
# three runs, as report.json gives it), its user-space instructions
# (valgrind's callgrind, counting only inside the analysis run, so start-up,
# reading and writing are left out), the simulations and their work in units
# of one plain simulation (report.json), of the fit alone and of the run.
# Usage: scripts/bench-jacobian.sh [BINARY] [FOLDER...]
#   (default: the release build, examples/basic and examples/noiseless)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" valgrind python3 >/dev/null
binary=${1:-}
if [[ -z $binary ]]; then
  "$root/scripts/build.sh" "$root/build/release" >/dev/null
  binary="$root/build/release/src/vrfbfit"
fi
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
shift || true
folders=("$@")
((${#folders[@]})) || folders=("$root/examples/basic" "$root/examples/noiseless")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sources=(sensitivities differences)
for folder in "${folders[@]}"; do
  name=$(basename "$folder")
  declare -A wall=() instr=() counts=()
  for j in "${sources[@]}"; do
    run="$work/$name-$j"
    mkdir -p "$run"
    cp "$folder"/*.txt "$run"/
    opts=(--threads 1 --method least-squares --jacobian "$j")
    best=""
    for round in 1 2 3; do
      (cd "$run" && "$binary" "${opts[@]}" --report report >/dev/null 2>&1)
      t=$(python3 -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["wall_time_seconds"])' \
            "$run/report/report.json")
      best=$(python3 -c 'import sys; a,b=sys.argv[1:]; print(b if not a else min(float(a),float(b)))' \
               "$best" "$t")
    done
    wall[$j]=$best
    counts[$j]=$(python3 - "$run/report/report.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
w = r["work"]
print("%d %d %.0f %.0f" % (r["fit_simulations"], r["simulations"], w["fit_plain_simulations"],
                           w["plain_simulations"]))
PY
)
    (cd "$run" && valgrind --tool=callgrind --trace-children=yes \
        --callgrind-out-file="$work/callgrind.%p" --toggle-collect='*runAnalysis*' \
        "$binary" "${opts[@]}" >/dev/null 2>"$work/valgrind-$name-$j.log")
    instr[$j]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind-$name-$j.log" |
                  awk '{s += $1} END {printf "%.0f", s}')
  done
  echo
  echo "the least-squares method on $name, one thread (--threads 1): sensitivities | differences | ratio"
  read -r fs1 s1 fw1 w1 <<<"${counts[sensitivities]}"
  read -r fs2 s2 fw2 w2 <<<"${counts[differences]}"
  row() { printf '  %-44s %14s | %14s | %5.3f\n' "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)"; }
  row "wall time of the computation (s, best of 3)" "${wall[sensitivities]}" "${wall[differences]}"
  row "instructions (user space, callgrind)" "${instr[sensitivities]}" "${instr[differences]}"
  row "simulations of the fit" "$fs1" "$fs2"
  row "work of the fit (plain simulations)" "$fw1" "$fw2"
  row "simulations of the run" "$s1" "$s2"
  row "work of the run (plain simulations)" "$w1" "$w2"
done
