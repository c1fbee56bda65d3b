#include "program/folder_run.h"

#include <utility>

#include "estimation/least_squares_check.h"
#include "estimation/report.h"
#include "io/atomic_file.h"

namespace vrfb::program {

FolderRun::FolderRun(const CommandLine& commandLine, AnalysisSteps* analysis, std::string folder,
                     std::string shown)
    : commandLine_(commandLine),
      analysis_(analysis),
      folder_(std::move(folder)),
      shown_(std::move(shown)),
      description_(std::make_unique<estimation::RunDescription>()) {}

FolderRun::~FolderRun() = default;

std::optional<Failure> FolderRun::check() {
  if (analysis_ == nullptr) return std::nullopt;
  return analysis_->check(commandLine_, folder_);
}

std::optional<Failure> FolderRun::read() {
  auto e = folder_.empty() ? estimation::readRunDescription(*description_)
                           : estimation::readRunDescription(*description_, folder_, shown_);
  if (e) return Failure{kExitInput, e->text()};
  return std::nullopt;
}

std::optional<Failure> FolderRun::prepare() {
  if (analysis_ == nullptr) return std::nullopt;
  return analysis_->prepare(*description_);
}

std::optional<Failure> FolderRun::compute(parallel::WorkerPool& pool) {
  // The run's stores live for the whole run; kept off the stack.
  run_ = std::make_unique<estimation::EstimationRun>(*description_, pool);
  estimation::EstimationRun& run = *run_;
  if (analysis_ != nullptr) return analysis_->run(run, result_);
  if (auto e = estimation::runEstimation(run)) return Failure{kExitNotFinite, e->text()};
  // A word of doubt when the least-squares minimum lies clearly lower.
  estimation::noteLeastSquaresMinimum(run);
  result_.objective = run.FVAL;
  for (int k = 0; k < estimation::kParameters; ++k) result_.x[k] = run.X[k];
  return std::nullopt;
}

std::string FolderRun::resultPath() const {
  return folder_.empty() ? estimation::kResultFile : folder_ + "/" + estimation::kResultFile;
}

std::optional<Failure> FolderRun::writeResult() const {
  const std::string text = estimation::resultFileText(result_.objective, result_.x);
  if (auto m = io::writeFileAtomically(resultPath(), text)) return Failure{kExitWrite, *m};
  return std::nullopt;
}

std::optional<Failure> FolderRun::writeReport() {
  if (analysis_ == nullptr) return std::nullopt;
  return analysis_->writeReport();
}

long FolderRun::simulations() const { return run_ ? run_->simulations : 0; }

}  // namespace vrfb::program
