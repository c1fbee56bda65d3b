// Speed of the program's hot path on the bundled example (examples/basic at
// its starting point):
//   - one two-stage simulation on one thread (what every objective value
//     costs);
//   - one evaluation of the estimation (objective plus forward-difference
//     gradient: six simulations) on 1 and on 6 threads;
//   - the whole example estimation (start-up reading excluded) on 1 thread
//     and on all hardware threads, in wall time.
// The inputs are read once from the example folder; the console output of
// the estimation is collected and discarded.
//
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DVRFB_BENCH=ON
//   cmake --build build/bench --target bench_simulation
//   build/bench/bench/bench_simulation
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "cell/cell_model.h"
#include "cell/reaction.h"
#include "estimation/estimation_run.h"
#include "estimation/run_inputs.h"
#include "io/console_sink.h"
#include "parallel/worker_pool.h"

namespace {

namespace fs = std::filesystem;
using vrfb::estimation::EstimationRun;
using vrfb::estimation::RunDescription;

// The example's run description, read once.
const RunDescription& example() {
  static const RunDescription description = [] {
    RunDescription d;
    const fs::path old = fs::current_path();
    fs::current_path(fs::path(VRFB_EXAMPLES) / "basic");
    if (vrfb::estimation::readRunDescription(d)) std::abort();
    fs::current_path(old);
    return d;
  }();
  return description;
}

int allThreads() { return vrfb::parallel::WorkerPool::hardwareThreads(); }

void BM_Simulation(benchmark::State& state) {
  const RunDescription& d = example();
  const int n = d.inputs.N;
  std::vector<double> t1(vrfb::cell::kStateSize * n), t2(vrfb::cell::kStateSize * n);
  for (auto _ : state) {
    int idid = 0;
    vrfb::cell::REACTION1(vrfb::cell::kParameters, d.inputs.X, idid, t1.data(), t2.data(), n, d.simulation);
    benchmark::DoNotOptimize(t2.data());
  }
  state.SetLabel("one two-stage simulation, one thread");
}
BENCHMARK(BM_Simulation)->Unit(benchmark::kMicrosecond);

void BM_Evaluation(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  EstimationRun run(example(), threads);
  for (auto _ : state) {
    // Every evaluation at the starting point, as the first one of a run.
    for (int k = 0; k < vrfb::cell::kParameters; ++k) run.X[k] = example().inputs.X[k];
    vrfb::estimation::evaluate(run);
    benchmark::DoNotOptimize(run.GRAD);
  }
  state.SetLabel("objective and gradient, six simulations");
}
BENCHMARK(BM_Evaluation)->Arg(1)->Arg(6)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Estimation(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto run = std::make_unique<EstimationRun>(example(), threads);
    vrfb::io::TextSink console;
    {
      vrfb::io::ScopedConsoleSink scope(console);
      if (vrfb::estimation::runEstimation(*run)) std::abort();
    }
    benchmark::DoNotOptimize(run->FVAL);
  }
  state.SetLabel("the whole example estimation");
}
BENCHMARK(BM_Estimation)
    ->Arg(1)
    ->Arg(allThreads())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
