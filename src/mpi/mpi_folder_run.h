// The run in the current folder over the ranks of an MPI job (vrfbfit-mpi
// without --batch): every rank runs the same analysis, and its long
// batches, the starts of --multistart, the profile walks of the
// uncertainty and the restarts of the least-squares fit, are spread over
// the ranks (mpi_spreader.h). Rank 0 reads the inputs and sends their
// bytes to the others, which read them from memory through the same
// readers, so only rank 0 needs the folder (the folders of a joint fit,
// --experiment, are read by every rank, so they must be visible to every
// rank at the same path); rank 0 alone prints the
// console and writes the result file and the report. Every output is the
// one-process run's, whatever the number of ranks (wall times aside).
#pragma once

#include "program/command_line.h"

namespace vrfb::mpi {

// Whether the run has batches to spread: --multistart, --uncertainty or
// the least-squares method (which computes the uncertainty), without
// --simulate or --batch.
bool spreadsOverRanks(const program::CommandLine& commandLine);

// The run on the job's ranks (MPI initialised, called by every rank); the
// exit status, the same on every rank.
int runMpiFolder(const program::CommandLine& commandLine, const char* version);

}  // namespace vrfb::mpi
