#include "estimation/estimation_run.h"

#include <algorithm>
#include <cmath>

#include "common/onebased.h"
#include "estimation/objective.h"
#include "io/console_sink.h"
#include "estimation/report.h"

namespace vrfb::estimation {

namespace {

// Settings of the optimizer for this program.
constexpr int kConstraints = 0;
constexpr int kEqualities = 0;
constexpr int kConstraintRows = 1;
constexpr int kVariables = 5;  // fixed, whatever the parameter count of the bounds file
constexpr double kAccuracy = 1.0e-9;
constexpr int kIterationLimit = 1000;

constexpr int kWantGradient = -1;
constexpr int kWantObjective = 1;
constexpr int kConverged = 0;
constexpr int kNoDescent = 8;

}  // namespace

EstimationRun::EstimationRun(const RunDescription& d, int threads)
    : description(d), pool(std::min(threads, kSimulationsPerEvaluation)) {
  for (int k = 0; k < kParameters; ++k) X[k] = d.inputs.X[k];
}

void evaluate(EstimationRun& run) {
  const RunInputs& in = run.description.inputs;

  // Every point is formed before any simulation runs, exactly as ESTIMATE
  // and MY_GRAD would meet them one after another.
  double base[kParameters];
  for (int k = 0; k < kParameters; ++k) base[k] = run.X[k];
  GradientPoints points;
  gradientPoints(run.X, in.XLOW, in.XUPP, in.P, points);

  double f[kSimulationsPerEvaluation];
  io::TextSink printed[kSimulationsPerEvaluation];
  run.pool.run(kSimulationsPerEvaluation, [&](int s) {
    io::ScopedConsoleSink scope(printed[s]);
    const double* x = s == 0 ? base : points.x[s - 1];
    ESTIMATE(x, in.P, in.N, in.measured, f[s], run.description);
  });

  // The console as the sequential evaluation writes it.
  io::writeConsole(printed[0].text());
  run.FVAL = f[0];
  Vec1 grad(run.GRAD);
  for (int k = 1; k <= in.P; ++k) grad(k) = 0.0;
  if (std::isnan(run.FVAL)) return;
  for (int k = 1; k <= in.P; ++k) {
    io::writeConsole(printed[k].text());
    grad(k) = (f[k] - run.FVAL) / points.h[k - 1];
  }
}

void runEstimation(EstimationRun& run, Optimizer optimizer) {
  const RunInputs& in = run.description.inputs;
  evaluate(run);

  run.ACC = kAccuracy;
  run.ITER = kIterationLimit;
  run.MODE = 0;
  for (;;) {
    optimizer(kConstraints, kEqualities, kConstraintRows, kVariables, run.X, in.XLOW, in.XUPP,
              run.FVAL, run.CVAL, run.GRAD, run.CJAC, run.ACC, run.ITER, run.MODE, run.WORK,
              kWorkLength, run.JWORK, kJworkLength, run.sqp);
    writeModeLine(run.MODE);
    if (run.MODE == kWantGradient || run.MODE == kWantObjective) {
      if (run.MODE == kWantGradient) writeGradientNotice();
      evaluate(run);
      writeEvaluationLine(run.FVAL);
    } else if (run.MODE == kConverged || run.MODE == kNoDescent) {
      break;
    }
    // Any other code goes back to the optimizer unchanged; it takes a
    // positive code as "objective supplied" and resumes its line search.
  }

  writeReportOpening();
  evaluate(run);
  writeReportResult(run.FVAL, run.X);
}

}  // namespace vrfb::estimation
