#include "mpi/mpi_folder_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/free_format.h"
#include "mpi/messages.h"
#include "mpi/mpi_spreader.h"
#include "parallel/worker_pool.h"
#include "program/analysis/analysis_program.h"
#include "program/analysis/local_batch.h"
#include "program/folder_run.h"
#include "program/run_program.h"

namespace vrfb::mpi {

namespace {

using program::Failure;
using program::FolderRun;

// The status rank 0 ends with when it met `failure` (printed there), given
// to every rank; -1 when the run goes on.
int agreedStatus(const std::optional<Failure>& failure) {
  int status = -1;
  if (worldRank() == 0 && failure) status = program::fail(*failure);
  return fromRankZero(status);
}

// Whether some rank could not create its threads (each says so itself).
bool threadsFailed(parallel::WorkerPool& pool, MpiSpreader& spreader) {
  std::optional<parallel::StartFailure> f = pool.started();
  int threads = pool.threads();
  if (!f) {
    f = spreader.started();
    threads = spreader.threads();
  }
  int failed = 0, any = 0;
  if (f) {
    Failure failure = program::threadFailure(*f, threads);
    failure.message = "rank " + std::to_string(worldRank()) + ": " + failure.message;
    program::fail(failure);
    failed = 1;
  }
  MPI_Allreduce(&failed, &any, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return any != 0;
}

// The input files as rank 0 read them, on every rank.
std::vector<io::FileBytes> filesOfRankZero(const std::vector<io::FileBytes>& read) {
  std::vector<std::string> texts;
  for (const io::FileBytes& f : read) {
    texts.push_back(f.path);
    texts.push_back(f.bytes);
  }
  std::string all = framed(texts);
  long long size = static_cast<long long>(all.size());
  MPI_Bcast(&size, 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
  all.resize(static_cast<std::size_t>(size));
  MPI_Bcast(all.data(), static_cast<int>(size), MPI_CHAR, 0, MPI_COMM_WORLD);
  texts = unframed(all);
  std::vector<io::FileBytes> files;
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) files.push_back({texts[i], texts[i + 1]});
  return files;
}

// Rank 0's steps up to the computation: the command line checked, the
// inputs read, the report folder probed. The others check the command line
// too (it sets the analysis's options) and then read the inputs: in one
// folder from rank 0's bytes, the folders of --experiment (whose files
// have the same names) each from the file system.
int readOnEveryRank(const program::CommandLine& commandLine, FolderRun& run) {
  const bool lead = worldRank() == 0;
  std::optional<Failure> f = run.check();
  if (lead && !f) f = run.read();
  if (lead && !f) f = run.prepare();
  if (const int status = agreedStatus(f); status >= 0) return status;
  const bool oneFolder = commandLine.experiments.empty();
  std::vector<io::FileBytes> files;
  if (oneFolder) files = filesOfRankZero(lead ? run.description().files : files);
  if (lead) return -1;
  std::optional<Failure> e;
  {
    const io::ScopedReadFromMemory fromRankZero(files);
    e = run.read();
  }
  if (!e) e = run.prepare();
  if (e) {  // what rank 0 read without a fault
    e->message = "rank " + std::to_string(worldRank()) + ": " + e->message;
    program::fail(*e);
    MPI_Abort(MPI_COMM_WORLD, e->status);
  }
  return -1;
}

// The console of a rank other than 0 goes nowhere while it computes: the
// transcript, the notices and the progress are rank 0's to print.
void silenceOtherRanks() {
  if (worldRank() == 0) return;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  ::dup2(null, 1);
  ::dup2(null, 2);
  ::close(null);
}

}  // namespace

bool spreadsOverRanks(const program::CommandLine& c) {
  return !c.simulate && !c.batch &&
         (c.multistart > 0 || c.uncertainty || c.method == "least-squares");
}

int runMpiFolder(const program::CommandLine& commandLine, const char* version) {
  MpiSpreader spreader(commandLine.threads);
  // The workers start while the inputs are read, as in a run of one process.
  parallel::WorkerPool pool(commandLine.threads);
  program::AnalysisProgram analysis(version);
  analysis.spreadOver(&spreader, worldRank() == 0);
  FolderRun run(commandLine, &analysis);
  if (const int status = readOnEveryRank(commandLine, run); status >= 0) return status;
  if (threadsFailed(pool, spreader)) return program::kExitThreads;
  spreader.countThreads();
  silenceOtherRanks();
  const std::optional<Failure> computed = run.compute(pool);
  pool.finish();
  int status = -1;
  if (worldRank() == 0) status = computed ? program::fail(*computed) : program::writeOutputs(run);
  return fromRankZero(status);
}

}  // namespace vrfb::mpi
