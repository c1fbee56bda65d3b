/*
 * Carries one estimation from input files to result file, each step leaving in the object what the
 * next one needs: reading fills the descriptions, computing turns them into a result point, and
 * writing formats that point. A null analysis pointer selects the default estimation and makes the
 * checking, preparing and report steps succeed without doing anything. Writing before computing
 * would save a point that no computation had filled in.
 */
#include "program/folder_run.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "estimation/least_squares_check.h"
#include "estimation/report.h"
#include "io/atomic_file.h"
#include "io/free_format.h"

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

namespace {

// Two experiment folders that are one folder under other names.
std::optional<Failure> sameFolderTwice(const std::vector<std::string>& folders) {
  // Each folder is compared with those before it: for A, B and a link to A, the match comes at b =
  // 2, a = 0. Fewer than two folders pass at once.
  for (std::size_t b = 1; b < folders.size(); ++b) {
    for (std::size_t a = 0; a < b; ++a) {
      std::error_code ec;
      // The file system decides here, so a link is caught that a comparison of path text would
      // miss. A pair that cannot be compared is passed over and left to the reading step.
      if (!std::filesystem::equivalent(folders[a], folders[b], ec) || ec) continue;
      return Failure{kExitUsage, "the experiment folder " + io::quoted(folders[b]) +
                                     " is given twice (as " + io::quoted(folders[a]) + " and " +
                                     io::quoted(folders[b]) + "); give each experiment once"};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Failure> FolderRun::readExperiments() {
  const std::vector<std::string>& folders = commandLine_.experiments;
  if (auto f = sameFolderTwice(folders)) return f;
  for (std::size_t e = 0; e < folders.size(); ++e) {
    estimation::RunDescription* d = description_.get();
    // The first folder fills description_; three folders leave two entries in moreExperiments_.
    if (e > 0) d = moreExperiments_.emplace_back(std::make_unique<estimation::RunDescription>()).get();
    if (auto error = estimation::readExperiment(*d, folders[e], folders[e])) {
      return Failure{kExitInput, error->text()};
    }
  }
  return std::nullopt;
}

std::optional<Failure> FolderRun::read() {
  if (!commandLine_.experiments.empty()) return readExperiments();
  auto e = folder_.empty() ? estimation::readRunDescription(*description_)
                           : estimation::readRunDescription(*description_, folder_, shown_);
  if (e) return Failure{kExitInput, e->text()};
  return std::nullopt;
}

std::optional<Failure> FolderRun::prepare() {
  if (analysis_ == nullptr) return std::nullopt;
  std::vector<const estimation::RunDescription*> experiments = {description_.get()};
  for (const auto& d : moreExperiments_) experiments.push_back(d.get());
  return analysis_->prepare(experiments);
}

std::optional<Failure> FolderRun::compute(parallel::WorkerPool& pool) {
  // The run's stores live for the whole run; kept off the stack.
  run_ = std::make_unique<estimation::EstimationRun>(*description_, pool);
  estimation::EstimationRun& run = *run_;
  // The analysis fills result_ itself, so the copying below is for the default estimation alone.
  if (analysis_ != nullptr) return analysis_->run(run, result_);
  if (auto e = estimation::runEstimation(run)) return Failure{kExitNotFinite, e->text()};
  // A word of doubt when the least-squares minimum lies clearly lower.
  estimation::noteLeastSquaresMinimum(run);
  result_.objective = run.FVAL;
  // writeResult() reads only result_, whichever way it was computed.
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

// run_ exists only once compute() has begun; until then the count is 0.
long FolderRun::simulations() const { return run_ ? run_->simulations : 0; }

}  // namespace vrfb::program
