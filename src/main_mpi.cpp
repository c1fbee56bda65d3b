// vrfbfit-mpi: the batch of --batch DIR over the ranks of an MPI job
// (mpi/mpi_batch.h): mpirun -n R vrfbfit-mpi --batch DIR [options]; a run
// in the current folder with --multistart, --uncertainty or the
// least-squares method, its starts, profile walks and restarts spread over
// the ranks (mpi/mpi_folder_run.h). Any other run (the default method with
// one start, --simulate, --help) is made by rank 0 alone, as
// vrfbfit-analysis makes it, while the other ranks wait; every rank ends
// with rank 0's exit status.
#include <mpi.h>

#include <fcntl.h>
#include <unistd.h>

#include "mpi/messages.h"
#include "mpi/mpi_batch.h"
#include "mpi/mpi_folder_run.h"
#include "program/analysis/analysis_program.h"
#include "program/run_program.h"

namespace {

// Reads the command line on every rank; only rank 0 says what is wrong
// with it. Returns the status when the program ends there.
std::optional<int> readCommandLine(int argc, char** argv, vrfb::program::CommandLine& c) {
  const int saved = ::dup(2);
  if (vrfb::mpi::worldRank() != 0) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(null);
  }
  auto status = vrfb::program::parseCommandLine(argc, argv, VRFB_VERSION, c);
  ::dup2(saved, 2);
  ::close(saved);
  return status;
}

int run(int argc, char** argv) {
  vrfb::program::prepareProcess();
  vrfb::program::CommandLine commandLine;
  if (auto status = readCommandLine(argc, argv, commandLine)) return *status;
  if (commandLine.batch) return vrfb::mpi::runMpiBatch(commandLine, VRFB_VERSION);
  if (vrfb::mpi::spreadsOverRanks(commandLine)) {
    return vrfb::mpi::runMpiFolder(commandLine, VRFB_VERSION);
  }
  int status = 0;
  if (vrfb::mpi::worldRank() == 0) {
    vrfb::program::AnalysisProgram analysis(VRFB_VERSION);
    status = vrfb::program::runProgram(argc, argv, VRFB_VERSION, &analysis);
  }
  return vrfb::mpi::fromRankZero(status);
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  // Only each rank's main thread calls MPI; its other threads compute.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  const int status = run(argc, argv);
  MPI_Finalize();
  return status;
}
