#!/usr/bin/env bash
# The MPI program against the one-process program: tests/batch/mpi_batch_test.sh BINDIR RANKS...
# For each rank count, under mpirun, a batch of the test series (with the
# uncertainty and the reports), and four runs in a working folder whose
# starts, profile walks and restarts are spread over the ranks (in one
# set's folder a least-squares multi-start and a least-squares fit that
# restarts; the default method's multi-start with the uncertainty in the
# example's, and in the three-currents example's jointly), each compared
# with the same run of vrfbfit: every output the same but the wall times. Then the Slurm script's command line (RANKS'
# last count).
set -euo pipefail
bindir=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Runs as root in CI; more ranks than cores only share them.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1
mpi=(mpirun --oversubscribe --allow-run-as-root --bind-to none)
batch=(--method least-squares --report rep --threads 2)
# The runs in a working folder: name, folder, options.
runs=(
  "starts|$here/data/series/cycle-3|--method least-squares --multistart 3 --report rep --threads 2"
  "restarts|$here/data/series/cycle-3|--method least-squares --report rep --threads 2"
  "profiles|$root/examples/basic|--multistart 4 --uncertainty --report rep --threads 2"
  "joint|$root/examples/three-currents|--experiment I025 --experiment I050 --experiment I100 --multistart 2 --uncertainty --report rep --threads 2"
)

# The summary and the records without the fields that are wall times or
# that name how the run was made (threads, processes, command line).
figures() {
  python3 - "$1" <<'PY'
import csv, glob, json, os, sys
d = sys.argv[1]
rows = list(csv.reader(open(os.path.join(d, "batch.csv"))))
i = rows[0].index("seconds")
print([r[:i] + r[i + 1:] for r in rows])
j = json.load(open(os.path.join(d, "batch.json")))
for s in j["sets"]:
  s.pop("seconds")
for k in ("threads", "processes", "arguments"):
  j["options"].pop(k)
print(json.dumps(j, sort_keys=True))
for p in sorted(glob.glob(os.path.join(d, ".vrfbfit-batch", "*.json"))):
  r = json.load(open(p))
  r.pop("seconds")
  # report.json holds its wall time, and so its digest differs
  r["outputs"] = [o for o in r["outputs"] if not o[0].endswith("report.json")]
  print(json.dumps(r, sort_keys=True))
for p in sorted(glob.glob(os.path.join(d, "*", "rep", "report.json"))):
  r = json.load(open(p))
  r.pop("wall_time_seconds")
  r["options"].pop("arguments")  # the Slurm script gives them in its own order
  print(p[len(d):], json.dumps(r, sort_keys=True))
for p in sorted(glob.glob(os.path.join(d, "*", "Estimated parameters.csv"))):
  print(p[len(d):], open(p).read())
PY
}
single() {  # a run's result file and report, the console, its notices
  python3 - "$1" <<'PY'
import json, os, sys
d = sys.argv[1]
r = json.load(open(os.path.join(d, "rep", "report.json")))
r.pop("wall_time_seconds")
print(json.dumps(r, sort_keys=True))
print(open(os.path.join(d, "Estimated parameters.csv")).read())
print(open(os.path.join(d, "console.txt")).read())
# standard error without the progress lines, which show the time left
for line in open(os.path.join(d, "errors.txt")):
  if not line.startswith("vrfbfit: multi-start:"):
    print(line, end="")
PY
}
# Each of the runs in a copy of its folder, as "$work/<name>$1", by the
# command $2...; its outputs into "$work/<name>$1.txt".
inFolders() {
  local suffix=$1
  shift
  for run in "${runs[@]}"; do
    IFS='|' read -r name from options <<<"$run"
    local to="$work/$name$suffix"
    cp -r "$from" "$to"
    # shellcheck disable=SC2086  # the options are words
    (cd "$to" && "$@" $options >console.txt 2>errors.txt) ||
      { echo "$name$suffix ended with $?"; cat "$to/errors.txt"; exit 1; }
    single "$to" >"$to.txt"
  done
}

cp -r "$here/data/series" "$work/one"
status=0
(cd "$work" && "$bindir/vrfbfit" --batch one "${batch[@]}" >/dev/null 2>&1) || status=$?
[[ $status -eq 7 ]] || { echo "the one-process batch ended with $status, not 7"; exit 1; }
figures "$work/one" >"$work/one.txt"
inFolders -one "$bindir/vrfbfit"

for n in "$@"; do
  cp -r "$here/data/series" "$work/mpi$n"
  status=0
  (cd "$work" && "${mpi[@]}" -n "$n" "$bindir/vrfbfit-mpi" --batch "mpi$n" "${batch[@]}" >/dev/null 2>&1) || status=$?
  [[ $status -eq 7 ]] || { echo "the batch on $n ranks ended with $status, not 7"; exit 1; }
  figures "$work/mpi$n" | sed "s|/mpi$n|/one|g" >"$work/mpi$n.txt"
  cmp -s "$work/one.txt" "$work/mpi$n.txt" || { echo "the batch on $n ranks differs"; diff "$work/one.txt" "$work/mpi$n.txt" | head; exit 1; }
  inFolders "-$n" "${mpi[@]}" -n "$n" "$bindir/vrfbfit-mpi"
  for run in "${runs[@]}"; do
    name=${run%%|*}
    cmp -s "$work/$name-one.txt" "$work/$name-$n.txt" ||
      { echo "the run '$name' on $n ranks differs"; diff "$work/$name-one.txt" "$work/$name-$n.txt" | cut -c1-300 | head; exit 1; }
  done
  echo "$n ranks: the batch and the runs with their starts, profiles and restarts spread equal the one-process runs"
done

# A rank killed in the middle of a spread run ends the job: mpirun names
# the rank, and the run has written nothing.
killed="$work/killed"
mkdir "$killed"
cp "$root/examples/basic/"*.txt "$killed/"
(cd "$killed" && exec "${mpi[@]}" -n 2 "$bindir/vrfbfit-mpi" --multistart 40 --uncertainty \
  --report rep --threads 1 >console.txt 2>errors.txt) &
job=$!
rank1=""
for _ in $(seq 200); do
  for p in /proc/[0-9]*; do
    if [[ $(readlink "$p/cwd" 2>/dev/null) == "$killed" ]] &&
      grep -qxz 'OMPI_COMM_WORLD_RANK=1' "$p/environ" 2>/dev/null; then
      rank1=${p#/proc/}
    fi
  done
  [[ -n $rank1 ]] && break
  sleep 0.1
done
[[ -n $rank1 ]] || { echo "rank 1 of the run to kill did not start"; exit 1; }
sleep 0.5
kill -KILL "$rank1"
status=0
wait "$job" || status=$?
[[ $status -ne 0 ]] || { echo "the run whose rank 1 was killed ended with 0"; exit 1; }
grep -q "rank 1" "$killed/errors.txt" || { echo "no word of the killed rank:"; cat "$killed/errors.txt"; exit 1; }
[[ ! -e "$killed/Estimated parameters.csv" && ! -e "$killed/rep/report.json" ]] ||
  { echo "the run whose rank 1 was killed wrote its outputs"; exit 1; }
echo "a killed rank: the job ended with status $status and wrote nothing"

# The Slurm script's own command line, as a job of two tasks would run it.
cp -r "$here/data/series" "$work/slurm"
status=0
(cd "$work" && SLURM_NTASKS=2 SLURM_CPUS_PER_TASK=2 VRFBFIT_MPI="$bindir/vrfbfit-mpi" \
  bash "$root/scripts/cluster/batch.sbatch" slurm --method least-squares --report rep >/dev/null 2>&1) || status=$?
[[ $status -eq 7 ]] || { echo "the Slurm script's batch ended with $status, not 7"; exit 1; }
figures "$work/slurm" | sed "s|/slurm|/one|g" >"$work/slurm.txt"
cmp -s "$work/one.txt" "$work/slurm.txt" || { echo "the Slurm script's batch differs"; diff "$work/one.txt" "$work/slurm.txt" | cut -c1-300 | head; exit 1; }
echo "the Slurm script's command line: the same batch"
