/*
 * Carries one fit analysis from parsed options to a written report. The options are translated
 * once in check(), and every later step reads them from options_. prepare() pairs each run
 * description with its folder, run() fills result_, and writeReport() hands both to the report
 * writer. The steps must come in that order, because writeReport() dereferences what prepare() and
 * run() stored.
 */
#include "program/analysis/analysis_program.h"

#include "analysis/report_folder.h"
#include "analysis/report_writer.h"
#include "program/analysis/local_batch.h"

namespace vrfb::program {

std::optional<Failure> AnalysisProgram::check(const CommandLine& commandLine,
                                              const std::string& folder) {
  options_.version = version_;
  options_.arguments = commandLine.runArguments;
  options_.threads = commandLine.threads;
  // Any other method, or none given, leaves the default of AnalysisOptions standing.
  if (commandLine.method == "least-squares") options_.method = analysis::Method::LeastSquares;
  options_.uncertainty = commandLine.uncertainty;
  options_.multistart = commandLine.multistart;
  if (commandLine.jacobianSource() == "differences") {
    options_.jacobian = analysis::JacobianChoice::Differences;
  }
  if (commandLine.weighting == "noise") options_.weighting = analysis::Weighting::Noise;
  options_.designCurrents = commandLine.designCurrents;
  options_.experimentLines = !commandLine.experiments.empty();
  folders_ = commandLine.experiments;
  if (!commandLine.report) return std::nullopt;
  // With folder "a" and --report r, the path becomes "a/r".
  options_.reportDir = folder.empty() ? *commandLine.report : folder + "/" + *commandLine.report;
  if (auto m = analysis::refuseReportFolder(options_.reportDir)) return Failure{kExitUsage, *m};
  return std::nullopt;
}

std::optional<Failure> AnalysisProgram::prepare(
    const std::vector<const estimation::RunDescription*>& experiments) {
  description_ = experiments.front();
  experiments_.clear();
  for (std::size_t e = 0; e < experiments.size(); ++e) {
    // A run without --experiment has one description and no folder name, so it is listed as ".".
    experiments_.push_back({e < folders_.size() ? folders_[e] : std::string("."), experiments[e]});
  }
  if (options_.reportDir.empty() || !writes_) return std::nullopt;
  if (auto m = analysis::probeReportFolder(options_.reportDir)) return Failure{kExitWrite, *m};
  return std::nullopt;
}

std::optional<Failure> AnalysisProgram::run(estimation::EstimationRun& run, ResultPoint& result) {
  // A fresh result replaces an earlier one, and it stays engaged even when the analysis fails.
  result_.emplace();
  if (auto e = analysis::runAnalysis(run, experiments_, options_, *result_)) {
    return Failure{kExitNotFinite, e->text()};
  }
  result.objective = result_->objective;
  for (int k = 0; k < estimation::kParameters; ++k) result.x[k] = result_->x[k];
  return std::nullopt;
}

std::optional<Failure> AnalysisProgram::writeReport() {
  if (options_.reportDir.empty()) return std::nullopt;
  if (auto m = analysis::writeReportFolder(options_.reportDir, options_, *result_, *description_)) {
    return Failure{kExitWrite, *m};
  }
  return std::nullopt;
}

int AnalysisProgram::runBatch(const CommandLine& commandLine) {
  return runLocalBatch(commandLine, version_);
}

}  // namespace vrfb::program
