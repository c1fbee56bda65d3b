#include "estimation/estimation_run.h"

#include "estimation/objective.h"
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

std::optional<io::ReadError> evaluate(EstimationRun& run) {
  RunInputs& in = run.inputs;
  if (auto e = ESTIMATE(in.X, in.P, in.N, in.measured, run.FVAL)) return e;
  return MY_GRAD(in.X, in.XLOW, in.XUPP, run.FVAL, in.P, in.N, in.measured, run.GRAD);
}

std::optional<io::ReadError> runEstimation(EstimationRun& run, Optimizer optimizer) {
  RunInputs& in = run.inputs;
  if (auto e = evaluate(run)) return e;

  run.ACC = kAccuracy;
  run.ITER = kIterationLimit;
  run.MODE = 0;
  for (;;) {
    optimizer(kConstraints, kEqualities, kConstraintRows, kVariables, in.X, in.XLOW, in.XUPP,
              run.FVAL, run.CVAL, run.GRAD, run.CJAC, run.ACC, run.ITER, run.MODE, run.WORK,
              kWorkLength, run.JWORK, kJworkLength, run.sqp);
    writeModeLine(run.MODE);
    if (run.MODE == kWantGradient || run.MODE == kWantObjective) {
      if (run.MODE == kWantGradient) writeGradientNotice();
      if (auto e = evaluate(run)) return e;
      writeEvaluationLine(run.FVAL);
    } else if (run.MODE == kConverged || run.MODE == kNoDescent) {
      break;
    }
    // Any other code goes back to the optimizer unchanged; it takes a
    // positive code as "objective supplied" and resumes its line search.
  }

  writeReportOpening();
  if (auto e = evaluate(run)) return e;
  writeReportResult(run.FVAL, in.X);
  return std::nullopt;
}

}  // namespace vrfb::estimation
