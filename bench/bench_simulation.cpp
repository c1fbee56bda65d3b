// Speed of the program's hot path on the bundled example: one two-stage
// simulation (what every objective value costs), and one evaluation of the
// estimation (objective plus forward-difference gradient: six simulations).
// Runs in a scratch copy of examples/basic, so the example stays untouched.
//
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DVRFB_BENCH=ON
//   cmake --build build/bench --target bench_simulation
//   build/bench/bench/bench_simulation
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "cell/reaction.h"
#include "dae/diagnostics.h"
#include "estimation/objective.h"
#include "estimation/run_inputs.h"

namespace {

namespace fs = std::filesystem;

// Copies the example into a fresh scratch folder and makes it current.
struct ExampleFolder {
  ExampleFolder() {
    dir = fs::temp_directory_path() / "vrfbfit-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(fs::path(VRFB_EXAMPLES) / "basic"))
      fs::copy_file(entry.path(), dir / entry.path().filename());
    old = fs::current_path();
    fs::current_path(dir);
    if (vrfb::estimation::readRunInputs(in)) std::abort();
    vrfb::XSETF(0);  // the integrator's messages would only disturb the timing output
  }
  ~ExampleFolder() {
    vrfb::XSETF(1);
    fs::current_path(old);
    fs::remove_all(dir);
  }
  fs::path dir, old;
  vrfb::estimation::RunInputs in;
};

void BM_TwoStageSimulation(benchmark::State& state) {
  ExampleFolder folder;
  const int n = folder.in.N;
  std::vector<double> t1(7 * n), t2(7 * n);
  for (auto _ : state) {
    int idid = 0;
    if (REACTION1(5, folder.in.X, idid, t1.data(), t2.data(), n)) std::abort();
    benchmark::DoNotOptimize(t2.data());
  }
  state.SetLabel("examples/basic at guess.txt");
}
BENCHMARK(BM_TwoStageSimulation)->Unit(benchmark::kMillisecond);

void BM_ObjectiveAndGradient(benchmark::State& state) {
  ExampleFolder folder;
  auto& in = folder.in;
  double grad[5];
  for (auto _ : state) {
    double f = 0;
    if (ESTIMATE(in.X, 5, in.N, in.measured, f)) std::abort();
    if (MY_GRAD(in.X, in.XLOW, in.XUPP, f, 5, in.N, in.measured, grad)) std::abort();
    benchmark::DoNotOptimize(grad);
  }
  state.SetLabel("6 simulations");
}
BENCHMARK(BM_ObjectiveAndGradient)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
