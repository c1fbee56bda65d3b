#!/usr/bin/env bash
# The MPI program against the one-process program: tests/batch/mpi_batch_test.sh BINDIR RANKS...
# For each rank count, under mpirun, a batch of the test series (with the
# uncertainty and the reports), and two runs in a working folder whose
# starts and profile walks are spread over the ranks (a least-squares
# multi-start in one set's folder; the default method's multi-start with
# the uncertainty in the example's), each compared with the same run of
# vrfbfit: every output the same but the wall times. Then the Slurm
# script's command line (RANKS' last count).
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
starts=(--method least-squares --multistart 3 --report rep --threads 2)
profiles=(--multistart 4 --uncertainty --report rep --threads 2)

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
# A run in a copy of folder $1 as $2 (under $3...); its outputs into $2.txt.
inFolder() {
  local from=$1 to=$2
  shift 2
  mkdir "$work/$to"
  cp "$from/"*.txt "$work/$to/"
  (cd "$work/$to" && "$@" >console.txt 2>errors.txt) || { echo "$to ended with $?"; cat "$work/$to/errors.txt"; exit 1; }
  single "$work/$to" >"$work/$to.txt"
}

cp -r "$here/data/series" "$work/one"
status=0
(cd "$work" && "$bindir/vrfbfit" --batch one "${batch[@]}" >/dev/null 2>&1) || status=$?
[[ $status -eq 7 ]] || { echo "the one-process batch ended with $status, not 7"; exit 1; }
figures "$work/one" >"$work/one.txt"
inFolder "$here/data/series/cycle-3" ms-one "$bindir/vrfbfit" "${starts[@]}"
inFolder "$root/examples/basic" pr-one "$bindir/vrfbfit" "${profiles[@]}"

for n in "$@"; do
  cp -r "$here/data/series" "$work/mpi$n"
  status=0
  (cd "$work" && "${mpi[@]}" -n "$n" "$bindir/vrfbfit-mpi" --batch "mpi$n" "${batch[@]}" >/dev/null 2>&1) || status=$?
  [[ $status -eq 7 ]] || { echo "the batch on $n ranks ended with $status, not 7"; exit 1; }
  figures "$work/mpi$n" | sed "s|/mpi$n|/one|g" >"$work/mpi$n.txt"
  cmp -s "$work/one.txt" "$work/mpi$n.txt" || { echo "the batch on $n ranks differs"; diff "$work/one.txt" "$work/mpi$n.txt" | head; exit 1; }
  inFolder "$here/data/series/cycle-3" "ms$n" "${mpi[@]}" -n "$n" "$bindir/vrfbfit-mpi" "${starts[@]}"
  cmp -s "$work/ms-one.txt" "$work/ms$n.txt" || { echo "the multi-start on $n ranks differs"; diff "$work/ms-one.txt" "$work/ms$n.txt" | cut -c1-300 | head; exit 1; }
  inFolder "$root/examples/basic" "pr$n" "${mpi[@]}" -n "$n" "$bindir/vrfbfit-mpi" "${profiles[@]}"
  cmp -s "$work/pr-one.txt" "$work/pr$n.txt" || { echo "the multi-start with profiles on $n ranks differs"; diff "$work/pr-one.txt" "$work/pr$n.txt" | cut -c1-300 | head; exit 1; }
  echo "$n ranks: the batch, the multi-starts and the profiles equal the one-process runs"
done

# The Slurm script's own command line, as a job of two tasks would run it.
cp -r "$here/data/series" "$work/slurm"
status=0
(cd "$work" && SLURM_NTASKS=2 SLURM_CPUS_PER_TASK=2 VRFBFIT_MPI="$bindir/vrfbfit-mpi" \
  bash "$root/scripts/cluster/batch.sbatch" slurm --method least-squares --report rep >/dev/null 2>&1) || status=$?
[[ $status -eq 7 ]] || { echo "the Slurm script's batch ended with $status, not 7"; exit 1; }
figures "$work/slurm" | sed "s|/slurm|/one|g" >"$work/slurm.txt"
cmp -s "$work/one.txt" "$work/slurm.txt" || { echo "the Slurm script's batch differs"; diff "$work/one.txt" "$work/slurm.txt" | cut -c1-300 | head; exit 1; }
echo "the Slurm script's command line: the same batch"
