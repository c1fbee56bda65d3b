/*
 * Runs a fit in the background and gathers its outcome. runFit hands runInBackground a work
 * function that starts the thread pool and runs the analysis; a failure is carried out as text and
 * thrown once the work is over. Meanwhile StopFlag lends the descriptions one common flag, through
 * which the run can be asked to stop. The report is built after success.
 */
#include "fit_run.h"

#include <cstring>
#include <optional>
#include <stdexcept>

#include "analysis/input_digests.h"
#include "analysis/report_json.h"
#include "estimation/estimation_run.h"
#include "parallel/worker_pool.h"

namespace vrfb::python {

namespace {

// The program's message for a thread it could not create, naming the
// module's argument.
std::string threadFailure(const parallel::StartFailure& f, int threads) {
  // The caller is the first of the pool's threads, its workers the others.
  return "cannot create thread " + std::to_string(f.thread + 1) + " of " + std::to_string(threads) +
         " (" + std::strerror(f.error) + "); give fewer threads with threads=N";
}

// The descriptions' stop flag while the run lives.
class StopFlag {
 public:
  explicit StopFlag(const std::vector<std::shared_ptr<estimation::RunDescription>>& d)
      : descriptions_(d) {
    // All descriptions share the one flag, so setting it once reaches every experiment of a joint
    // fit.
    for (const auto& one : d) one->stop = &flag_;
  }
  ~StopFlag() {
    // The descriptions outlive the flag inside the FitOutcome, so they must not keep its address.
    for (const auto& one : descriptions_) one->stop = nullptr;
  }
  // A copy would have its own flag, and its destructor would clear the pointers while the original
  // is still in use.
  StopFlag(const StopFlag&) = delete;
  StopFlag& operator=(const StopFlag&) = delete;
  std::atomic<bool>& flag() { return flag_; }

 private:
  // A reference, so the vector must outlive this object and keep its elements.
  const std::vector<std::shared_ptr<estimation::RunDescription>>& descriptions_;
  std::atomic<bool> flag_{false};
};

}  // namespace

std::shared_ptr<FitOutcome> runFit(std::vector<std::shared_ptr<estimation::RunDescription>> descriptions,
                                   const std::vector<std::string>& folders,
                                   const analysis::AnalysisOptions& options,
                                   BackgroundOutput& output) {
  auto outcome = std::make_shared<FitOutcome>();
  std::optional<std::string> failed;
  // Needs at least one description; the first supplies the run and the report's inputs.
  std::shared_ptr<estimation::RunDescription> description = descriptions.front();
  std::vector<analysis::Experiment> experiments;
  // The second condition leaves the list empty for a single experiment, which selects the plain
  // runAnalysis below. With three descriptions it gets three entries, and folders must then have
  // as many.
  for (std::size_t e = 0; e < descriptions.size() && descriptions.size() > 1; ++e) {
    experiments.push_back({folders[e], descriptions[e].get()});
  }
  {
    StopFlag stop(descriptions);
    auto work = [&] {
      // Declared before the run that uses it, so the run is destroyed first.
      parallel::WorkerPool pool(options.threads, quietThread);
      if (auto f = pool.started()) {
        failed = threadFailure(*f, pool.threads());
        return;
      }
      // The run's stores are large; kept off the stack.
      auto run = std::make_unique<estimation::EstimationRun>(*description, pool);
      auto e = experiments.empty() ? analysis::runAnalysis(*run, options, outcome->result)
                                   : analysis::runAnalysis(*run, experiments, options, outcome->result);
      if (e) failed = e->text();
    };
    runInBackground(work, stop.flag(), output);
  }
  // Thrown here, after the stop pointers have been cleared.
  if (failed) throw std::runtime_error(*failed);
  outcome->options = options;
  outcome->console = output.console;
  // Uses description, so it has to come before the move below.
  outcome->report = analysis::reportJson(options, outcome->result, description->inputs,
                                         analysis::inputDigests(*description));
  outcome->description = std::move(description);
  outcome->moreExperiments.assign(descriptions.begin() + 1, descriptions.end());
  return outcome;
}

}  // namespace vrfb::python
