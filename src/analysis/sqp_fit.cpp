#include "analysis/sqp_fit.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "estimation/estimation_run.h"
#include "estimation/objective.h"
#include "sqp/sqpopt.h"

namespace vrfb::analysis {

using namespace estimation::sqpMode;

void setSqpStop(int mode, lsfit::FitResult& fit) {
  switch (mode) {
    case kConverged:
      fit.stop = lsfit::StopReason::Converged;
      fit.reason = "the SQP optimizer reports convergence (mode 0)";
      break;
    case kIterationLimitReached:
      fit.stop = lsfit::StopReason::IterationLimit;
      fit.reason = "the SQP optimizer stopped at the iteration limit of " +
                   std::to_string(kSqpIterationLimit) + " iterations (mode 9)";
      break;
    default:
      fit.stop = lsfit::StopReason::SolverStopped;
      fit.reason = "the SQP optimizer found no descent direction (mode 8)";
      break;
  }
}

lsfit::FitResult fitSqp(const lsfit::ResidualModel& model, const double* x0, const double* lo,
                 const double* hi) {
  const int P = model.parameterCount();
  const int M = model.residualCount();
  lsfit::FitResult result;
  std::vector<double> r(M);
  int evaluations = 0;
  auto objective = [&](const double* x) {
    ++evaluations;
    const lsfit::Evaluation e = model.evaluate(x, r.data(), nullptr);
    return e.ok ? lsfit::objectiveOf(model, lsfit::sumOfSquares(r.data(), M)) : estimation::kPenalty;
  };

  // The same workspace and settings as the estimation run.
  struct Workspace {
    double FVAL = 0;
    double GRAD[estimation::kParameters + 1] = {};
    double CVAL[1] = {};
    double CJAC[estimation::kParameters + 1] = {};
    double ACC = 0;
    int ITER = 0;
    int MODE = 0;
    double WORK[estimation::kWorkLength] = {};
    int JWORK[estimation::kJworkLength] = {};
    SqpState sqp;
    double X[estimation::kParameters] = {};
  };
  auto run = std::make_unique<Workspace>();
  double* X = run->X;
  for (int k = 0; k < P; ++k) X[k] = x0[k];
  // Objective and gradient at X as the estimation's evaluation forms them.
  auto evaluateAfresh = [&] {
    run->FVAL = objective(X);
    estimation::GradientPoints points;
    estimation::gradientPoints(X, lo, hi, P, points);
    for (int k = 0; k < P; ++k) run->GRAD[k] = 0.0;
    if (std::isnan(run->FVAL)) return;  // no gradient
    for (int k = 0; k < P; ++k) {
      run->GRAD[k] = (objective(points.x[k]) - run->FVAL) / points.h[k];
    }
  };

  // A request at the point of the evaluation before it (the same bits; the
  // gradient at an accepted trial point, mostly) replays that evaluation,
  // as the estimation run does.
  estimation::EvaluationRecord last;  // its console text stays empty
  auto evaluate = [&] {
    if (last.isAt(X)) {
      last.replay(X, run->FVAL, run->GRAD);
      return;
    }
    double asked[estimation::kParameters];
    std::memcpy(asked, X, sizeof asked);
    evaluateAfresh();
    last.keep(asked, X, run->FVAL, run->GRAD);
  };

  evaluate();
  auto record = [&](int iteration) {
    lsfit::IterationRecord rec;
    rec.iteration = iteration;
    rec.accepted = true;
    rec.objective = run->FVAL;
    rec.evaluations = evaluations;
    rec.x.assign(X, X + P);
    result.trace.push_back(rec);
  };
  record(0);
  run->ACC = estimation::kSqpAccuracy;
  run->ITER = kSqpIterationLimit;
  run->MODE = 0;
  int iterates = 0;
  for (;;) {
    sqp::SQPOPT(0, 0, 1, P, X, lo, hi, run->FVAL, run->CVAL, run->GRAD, run->CJAC, run->ACC,
                run->ITER, run->MODE, run->WORK, estimation::kWorkLength, run->JWORK,
                estimation::kJworkLength, run->sqp);
    if (run->MODE == kWantGradient || run->MODE == kWantObjective) {
      evaluate();
      if (run->MODE == kWantGradient) record(++iterates);
    } else if (run->MODE == kConverged || run->MODE == kNoDescent ||
               run->MODE == kIterationLimitReached) {
      break;
    }
    // Any other code goes back to the optimizer unchanged, as in the
    // estimation run.
  }
  result.x.assign(X, X + P);
  const lsfit::Evaluation e = model.evaluate(X, r.data(), nullptr);
  ++evaluations;
  result.ok = e.ok;
  result.sse = e.ok ? lsfit::sumOfSquares(r.data(), M) : std::numeric_limits<double>::quiet_NaN();
  result.objective = e.ok ? lsfit::objectiveOf(model, result.sse) : estimation::kPenalty;
  result.evaluations = evaluations;
  result.iterations = iterates;
  setSqpStop(run->MODE, result);
  return result;
}

}  // namespace vrfb::analysis
