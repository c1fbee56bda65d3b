// What the fit analysis adds to a run of the program, step by step. The
// analysis program (vrfbfit-analysis) hands its implementation to
// runProgram (program/run_program.h); vrfbfit has none and hands the
// analysis options over to the analysis program instead, so that it loads
// none of the analysis's libraries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "estimation/estimation_run.h"
#include "estimation/run_inputs.h"
#include "program/command_line.h"
#include "program/exit.h"

namespace vrfb::program {

// The point and objective the result file is written from.
struct ResultPoint {
  double objective = 0;
  double x[estimation::kParameters] = {};
};

class AnalysisSteps {
 public:
  virtual ~AnalysisSteps() = default;

  // Once the command line is read, before anything else: refuses what the
  // analysis cannot take (the report folder), a usage error. `folder` is
  // the working folder (empty: the current one); a report folder lies in it.
  [[nodiscard]] virtual std::optional<Failure> check(const CommandLine& commandLine,
                                                     const std::string& folder) = 0;
  // Once the inputs are read, before anything is computed or written:
  // makes sure the report can be written (the folder made and probed).
  // `experiments` are the run's experiments, the first the run's own
  // description (a run without --experiment has that one alone); they
  // outlive the run.
  [[nodiscard]] virtual std::optional<Failure> prepare(
      const std::vector<const estimation::RunDescription*>& experiments) = 0;
  // The computation, with the console's progress and report; the result to
  // write. Nothing is written to a file.
  [[nodiscard]] virtual std::optional<Failure> run(estimation::EstimationRun& run,
                                                   ResultPoint& result) = 0;
  // After the result file is written: the report folder, if asked for.
  [[nodiscard]] virtual std::optional<Failure> writeReport() = 0;

  // --batch DIR: every set of the batch, and its summary; the exit status.
  [[nodiscard]] virtual int runBatch(const CommandLine& commandLine) = 0;
};

}  // namespace vrfb::program
