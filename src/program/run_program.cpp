#include "program/run_program.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "estimation/simulation_table.h"
#include "io/interrupt_cleanup.h"
#include "io/standard_streams.h"
#include "parallel/worker_pool.h"
#include "program/companion.h"
#include "program/folder_run.h"

namespace vrfb::program {

namespace {

// The runs a command line can ask for.
enum class Run { Simulate, Estimate, Analysis, Batch, HandOver };

Run decideRun(const CommandLine& c, bool withAnalysis) {
  if (c.simulate) return Run::Simulate;
  if (!c.asksForAnalysis()) return Run::Estimate;
  if (!withAnalysis) return Run::HandOver;
  return c.batch ? Run::Batch : Run::Analysis;
}

Failure systemFailure(int status, const std::string& what, int reason) {
  return {status, what + " (" + std::strerror(reason) + ")"};
}

// --simulate: the table on standard output is this mode's result.
int simulate() {
  auto description = std::make_unique<estimation::RunDescription>();
  if (auto e = estimation::readRunDescription(*description)) return fail({kExitInput, e->text()});
  estimation::writeSimulationTable(*description, stdout);
  // Losing it (a full disk, a closed stream) is reported like a result
  // file that could not be written.
  if (const int reason = io::streamFailure(stdout)) {
    return fail(systemFailure(kExitWrite, "cannot write the table to standard output", reason));
  }
  return kExitSuccess;
}

// The pool's threads all came up, or the run ends before it computes.
std::optional<Failure> threadsStarted(parallel::WorkerPool& pool) {
  const auto failed = pool.started();
  if (!failed) return std::nullopt;
  // The caller is the first of the pool's threads, its workers the others.
  return Failure{kExitThreads, "cannot create thread " + std::to_string(failed->thread + 1) +
                                   " of " + std::to_string(pool.threads()) + " (" +
                                   std::strerror(failed->error) +
                                   "); give fewer threads with --threads N"};
}

}  // namespace

int writeOutputs(FolderRun& run) {
  const int console = io::streamFailure(stdout);
  if (auto f = run.writeResult()) return fail(*f);
  if (auto f = run.writeReport()) return fail(*f);
  if (console != 0) {
    return fail(systemFailure(kExitWrite, "cannot write the console transcript to standard output",
                              console));
  }
  return kExitSuccess;
}

namespace {

// The estimation in the current folder, with the analysis's steps when
// there are any.
int estimate(const CommandLine& commandLine, AnalysisSteps* analysis) {
  FolderRun run(commandLine, analysis);
  if (auto f = run.check()) return fail(*f);
  // The workers start while the inputs are read, so that they are up by
  // the first evaluation: on a machine whose idle cores sleep, a new thread
  // can take a millisecond to run. The default method uses at most six
  // threads; the analysis all of them.
  parallel::WorkerPool pool(analysis != nullptr
                                ? commandLine.threads
                                : std::min(commandLine.threads, estimation::kSimulationsPerEvaluation));
  if (auto f = run.read()) return fail(*f);
  if (auto f = run.prepare()) return fail(*f);
  if (auto f = threadsStarted(pool)) return fail(*f);
  if (auto f = run.compute(pool)) return fail(*f);
  // The workers end while the result is written.
  pool.finish();
  return writeOutputs(run);
}

}  // namespace

void prepareProcess() {
  io::holdStandardDescriptors();
  // A console whose reader has gone (a closed pipe) must not end the run
  // before its result is written: the failed write is reported at the end.
  std::signal(SIGPIPE, SIG_IGN);
  io::removeLeftoversOnInterrupt();
}

int runProgram(int argc, char** argv, const char* version, AnalysisSteps* analysis) {
  prepareProcess();
  CommandLine commandLine;
  if (auto status = parseCommandLine(argc, argv, version, commandLine)) return *status;
  switch (decideRun(commandLine, analysis != nullptr)) {
    case Run::Simulate: return simulate();
    case Run::HandOver: return handOverToAnalysis(argv);
    case Run::Estimate: return estimate(commandLine, nullptr);
    case Run::Analysis: return estimate(commandLine, analysis);
    case Run::Batch: return analysis->runBatch(commandLine);
  }
  return kExitSuccess;
}

}  // namespace vrfb::program
