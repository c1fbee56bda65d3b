/*
 * Carries one estimation from its starting point to the final report. The start is first moved
 * into the bounds, then the optimizer loop calls back into the evaluation, which simulates six
 * points on the worker pool and merges their results in a fixed order. X, FVAL, MODE and the last
 * evaluation's record all live in the run object, so the report reads what the loop left there. An
 * error from the loop ends the run before any report line is written.
 */
#include "estimation/estimation_run.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/onebased.h"
#include "estimation/objective.h"
#include "estimation/report.h"
#include "io/console_sink.h"
#include "io/value_checks.h"

namespace vrfb::estimation {

void projectStart(double* X, const RunInputs& in) {
  Vec1 x(X);
  Vec1<const double> lo(in.XLOW), hi(in.XUPP);
  for (int k = 1; k <= kParameters; ++k) {
    const bool below = x(k) < lo(k);
    // A NaN fails both comparisons, so it is left as it is and gets no notice.
    if (!below && !(x(k) > hi(k))) continue;
    const double bound = below ? lo(k) : hi(k);
    // Written before the assignment, because the notice quotes the value as it was read.
    writeNotice("the starting value " + io::shortestText(x(k)) + " of x" + std::to_string(k) +
                " is " + (below ? "below its lower" : "above its upper") + " bound " +
                io::shortestText(bound) + "; the estimation starts from the bound");
    x(k) = bound;
  }
}

// The member ownPool is declared before pool and so is initialised first; with the declarations
// swapped, *ownPool would be taken from an empty pointer. With 16 threads asked for, the pool gets
// 6. The description is held by reference and must outlive the run.
EstimationRun::EstimationRun(const RunDescription& d, int threads)
    : description(d),
      ownPool(std::make_unique<parallel::WorkerPool>(std::min(threads, kSimulationsPerEvaluation))),
      pool(*ownPool) {
  for (int k = 0; k < kParameters; ++k) X[k] = d.inputs.X[k];
}

EstimationRun::EstimationRun(const RunDescription& d, parallel::WorkerPool& p)
    : description(d), pool(p) {
  for (int k = 0; k < kParameters; ++k) X[k] = d.inputs.X[k];
}

void evaluate(EstimationRun& run) {
  const RunInputs& in = run.description.inputs;
  EvaluationPoints points;
  evaluationPoints(run.X, in.XLOW, in.XUPP, points);

  // One slot for each task: task s writes only f[s] and printed[s], so the order in which tasks
  // finish does not affect the result.
  double f[kSimulationsPerEvaluation];
  io::TextSink printed[kSimulationsPerEvaluation];
  run.pool.run(kSimulationsPerEvaluation, [&](int s) {
    // The sink belongs to the calling thread, so it is set inside the task, on the thread that
    // simulates.
    io::ScopedConsoleSink scope(printed[s]);
    ESTIMATE(points.point(s), in.P, in.N, in.measured, f[s], run.description);
  });
  run.simulations += kSimulationsPerEvaluation;
  completeEvaluation(run, points, f);

  // The console as the sequential evaluation writes it.
  std::string& console = run.last.console;
  // printed[0] is the objective's simulation and printed[k] that of variable k, hence the loop
  // from 1 to P.
  console = printed[0].text();
  if (!std::isnan(run.FVAL)) {
    for (int k = 1; k <= in.P; ++k) console += printed[k].text();
  }
  io::writeConsole(console);
}

void evaluateOrRecall(EstimationRun& run) {
  // The evaluator ignores its workspace argument and uses the captured run, since evaluate needs
  // the pool and the counter that SqpWorkspace lacks.
  evaluateOrRecall(run, [&run](SqpWorkspace&) { evaluate(run); }, true);
}

std::optional<RunError> runEstimation(EstimationRun& run, Optimizer optimizer,
                                      IterateObserver observe) {
  const RunInputs& in = run.description.inputs;
  projectStart(run.X, in);
  auto evaluator = [&run](SqpWorkspace&) { evaluate(run); };
  const SqpLoop loop{in.XLOW, in.XUPP, evaluator, true, observe, optimizer};
  if (auto e = runSqpLoop(run, loop)) return e;
  return reportEstimation(run, evaluator);
}

std::optional<RunError> reportEstimation(SqpWorkspace& run, Evaluator evaluate) {
  // The opening comes before the evaluation, so the evaluation's console text falls between it and
  // the result lines.
  writeReportOpening();
  evaluateOrRecall(run, evaluate, true);
  if (auto e = evaluationNotFinite(run)) return e;
  writeReportResult(run.FVAL, run.X);
  if (run.MODE == sqpMode::kNoDescent) {
    writeNotice("the result is not a converged optimum: no descent direction found "
                "(optimizer code 8)");
  } else if (run.MODE == sqpMode::kIterationLimitReached) {
    writeNotice("the result is not a converged optimum: iteration limit of " +
                std::to_string(kSqpIterationLimit) + " reached (optimizer code 9)");
  }
  return std::nullopt;
}

}  // namespace vrfb::estimation
