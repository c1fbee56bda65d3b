#!/usr/bin/env bash
# A batch of data sets on a cluster under Slurm:
#   sbatch scripts/cluster/batch.sbatch DIR [vrfbfit options]
# e.g. sbatch scripts/cluster/batch.sbatch /shared/cycles --method least-squares --report report
#
# One MPI rank per task, each fitting its sets on --cpus-per-task threads.
# DIR must lie on a file system every node sees at the same path (the
# ranks write each set's files there). Edit the #SBATCH lines for your
# site; the job can be sent again after it ended or was cancelled: it
# carries on with the sets not yet finished.
#SBATCH --job-name=vrfbfit-batch
#SBATCH --nodes=2
#SBATCH --ntasks-per-node=1
#SBATCH --cpus-per-task=16
#SBATCH --time=02:00:00
#SBATCH --output=vrfbfit-batch-%j.out
set -euo pipefail
dir=${1:?the batch folder (DIR) is missing}
shift
# vrfbfit-mpi on PATH, or where VRFBFIT_MPI says.
program=${VRFBFIT_MPI:-vrfbfit-mpi}
threads=${SLURM_CPUS_PER_TASK:-1}
# Each rank's threads may use all the cores of its task: no binding to one core.
exec mpirun -n "${SLURM_NTASKS:-1}" --bind-to none "$program" --batch "$dir" --threads "$threads" "$@"
