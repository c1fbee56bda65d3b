// The fit analysis's steps of a run (program/analysis_steps.h), for
// vrfbfit-analysis: the report folder checked before anything is read and
// probed before anything is computed, the estimation with the analysis the
// options ask for (analysis/analysis_run.h), and the report folder written
// after the result file (analysis/report_writer.h); and the batch of
// --batch DIR, whose sets are each such a run in their own folder.
#pragma once

#include <optional>

#include "analysis/analysis_run.h"
#include "program/analysis_steps.h"

namespace vrfb::program {

class AnalysisProgram : public AnalysisSteps {
 public:
  explicit AnalysisProgram(const char* version) : version_(version) {}

  std::optional<Failure> check(const CommandLine& commandLine, const std::string& folder) override;
  std::optional<Failure> prepare(const std::vector<const estimation::RunDescription*>& experiments) override;
  std::optional<Failure> run(estimation::EstimationRun& run, ResultPoint& result) override;
  std::optional<Failure> writeReport() override;
  // The batch on the threads of this process (program/analysis/local_batch.h).
  int runBatch(const CommandLine& commandLine) override;

  // The run's long batches go to `spreader` (several processes share the
  // run; lsfit/task_spreader.h); call before check(). A process that
  // `writes` nothing (another writes the result and the report) does not
  // probe the report folder.
  void spreadOver(lsfit::TaskSpreader* spreader, bool writes) {
    options_.spreader = spreader;
    writes_ = writes;
  }

  // What the run found (after run()).
  const std::optional<analysis::AnalysisResult>& result() const { return result_; }
  const char* version() const { return version_; }

 private:
  const char* version_;
  analysis::AnalysisOptions options_;
  const estimation::RunDescription* description_ = nullptr;
  std::vector<std::string> folders_;  // --experiment, as given
  std::vector<analysis::Experiment> experiments_;
  std::optional<analysis::AnalysisResult> result_;
  bool writes_ = true;
};

}  // namespace vrfb::program
