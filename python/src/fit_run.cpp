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

// The description's stop flag while the run lives.
class StopFlag {
 public:
  explicit StopFlag(estimation::RunDescription& d) : description_(d) { d.stop = &flag_; }
  ~StopFlag() { description_.stop = nullptr; }
  StopFlag(const StopFlag&) = delete;
  StopFlag& operator=(const StopFlag&) = delete;
  std::atomic<bool>& flag() { return flag_; }

 private:
  estimation::RunDescription& description_;
  std::atomic<bool> flag_{false};
};

}  // namespace

std::shared_ptr<FitOutcome> runFit(std::shared_ptr<estimation::RunDescription> description,
                                   const analysis::AnalysisOptions& options,
                                   BackgroundOutput& output) {
  auto outcome = std::make_shared<FitOutcome>();
  std::optional<std::string> failed;
  {
    StopFlag stop(*description);
    auto work = [&] {
      parallel::WorkerPool pool(options.threads, quietThread);
      if (auto f = pool.started()) {
        failed = threadFailure(*f, pool.threads());
        return;
      }
      // The run's stores are large; kept off the stack.
      auto run = std::make_unique<estimation::EstimationRun>(*description, pool);
      if (auto e = analysis::runAnalysis(*run, options, outcome->result)) failed = e->text();
    };
    runInBackground(work, stop.flag(), output);
  }
  if (failed) throw std::runtime_error(*failed);
  outcome->options = options;
  outcome->console = output.console;
  outcome->report = analysis::reportJson(options, outcome->result, description->inputs,
                                         analysis::inputDigests(*description));
  outcome->description = std::move(description);
  return outcome;
}

}  // namespace vrfb::python
