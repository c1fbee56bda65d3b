// The batch over the ranks of an MPI job (vrfbfit-mpi --batch DIR): rank 0
// surveys the sets, hands them out one at a time to the ranks' threads as
// they come free (fits differ in cost), keeps every finished set's record
// and writes the summary; every rank, rank 0 too, fits the sets it is given
// on its own threads (--threads of its own, shared among its sets as on one
// machine) and writes those sets' files, so the folders must be visible to
// every rank at the same path (a shared file system, as on any cluster).
//
// A rank's thread that finishes a set sends its record (with its console
// transcript for --verbose) to rank 0, and takes up the next set only when
// rank 0 has answered, after the record is durable. The sets, their files,
// their records and the summary are those of the batch on one process:
// only the wall times differ.
//
// When a rank dies, the MPI runtime ends the job: the records kept until
// then stay, rank 0 says how many on its way out (on SIGTERM, as an
// interrupt), and a new run carries on with the other sets.
#pragma once

#include "program/command_line.h"

namespace vrfb::mpi {

// The whole batch on the job's ranks (MPI initialised, called by every
// rank); the exit status, the same on every rank.
int runMpiBatch(const program::CommandLine& commandLine, const char* version);

}  // namespace vrfb::mpi
