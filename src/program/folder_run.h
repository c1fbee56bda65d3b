// One run of the estimation in a working folder, step by step: the inputs
// read there, the computation (the default estimation, or the analysis's
// steps, program/analysis_steps.h), the result file written there, and the
// report. The program's run is this in the current folder; each set of a
// batch is this in its own folder, so a set is fitted exactly as a run
// inside its folder fits it.
//
//   FolderRun run(commandLine, analysis);            // the current folder
//   check(), read(), prepare(), compute(pool), writeResult(), writeReport()
//
// Each step returns the failure that ends the run there (program/exit.h),
// with the message a run in the current folder gives; a run in another
// folder names its input files with that folder ("cycle-3/guess.txt").
// The console lines go where the calling thread sends them
// (io/console_sink.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "estimation/estimation_run.h"
#include "estimation/run_inputs.h"
#include "parallel/worker_pool.h"
#include "program/analysis_steps.h"
#include "program/command_line.h"
#include "program/exit.h"

namespace vrfb::program {

class FolderRun {
 public:
  // `folder` empty: the current folder; otherwise the folder's path, and
  // `shown` the name the messages give it. `analysis` may be nullptr (the
  // default estimation) and must outlive the run.
  FolderRun(const CommandLine& commandLine, AnalysisSteps* analysis, std::string folder = {},
            std::string shown = {});
  ~FolderRun();
  FolderRun(const FolderRun&) = delete;
  FolderRun& operator=(const FolderRun&) = delete;

  // Before anything is read: what the analysis refuses (usage errors).
  [[nodiscard]] std::optional<Failure> check();
  // The five input files (status 1); with --experiment those of each
  // experiment (estimation::readExperiment), the first experiment the
  // run's description. One folder given twice under other names (a link)
  // is a usage error found before any file is read.
  [[nodiscard]] std::optional<Failure> read();
  // Once read, before anything is computed: the report folder probed.
  [[nodiscard]] std::optional<Failure> prepare();
  // The estimation (or the analysis) on `pool`, with its console lines;
  // status 4 when it met a number that is not finite.
  [[nodiscard]] std::optional<Failure> compute(parallel::WorkerPool& pool);
  // "Estimated parameters.csv" in the folder (status 3).
  [[nodiscard]] std::optional<Failure> writeResult() const;
  // The report folder, when asked for (status 3).
  [[nodiscard]] std::optional<Failure> writeReport();

  const ResultPoint& result() const { return result_; }
  const estimation::RunDescription& description() const { return *description_; }
  // Simulations of the default estimation (its check included); the
  // analysis counts its own.
  long simulations() const;
  // The result file's path.
  std::string resultPath() const;

 private:
  [[nodiscard]] std::optional<Failure> readExperiments();

  const CommandLine& commandLine_;
  AnalysisSteps* analysis_;
  std::string folder_, shown_;
  std::unique_ptr<estimation::RunDescription> description_;
  // With --experiment: the experiments after the first (which is description_).
  std::vector<std::unique_ptr<estimation::RunDescription>> moreExperiments_;
  std::unique_ptr<estimation::EstimationRun> run_;
  ResultPoint result_;
};

}  // namespace vrfb::program
