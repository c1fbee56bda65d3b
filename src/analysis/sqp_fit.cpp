#include "analysis/sqp_fit.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "estimation/objective.h"
#include "estimation/sqp_loop.h"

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

lsfit::IterationRecord iterationRecord(const estimation::Iterate& it, int evaluations) {
  lsfit::IterationRecord rec;
  rec.iteration = it.number;
  rec.accepted = true;
  rec.objective = it.FVAL;
  rec.evaluations = evaluations;
  rec.x.assign(it.X, it.X + estimation::kParameters);
  return rec;
}

namespace {

// The evaluations of one start: serial and quiet, the objective of the
// model's residuals as the estimation forms it (sum of squares over the
// model's divisor; the penalty where the model has no residuals).
struct SerialEvaluation {
  SerialEvaluation(const lsfit::ResidualModel& m, const double* l, const double* h)
      : model(m), lo(l), hi(h), r(m.residualCount()) {}
  const lsfit::ResidualModel& model;
  const double* lo;
  const double* hi;
  std::vector<double> r;
  int evaluations = 0;

  double objective(const double* x) {
    ++evaluations;
    const lsfit::Evaluation e = model.evaluate(x, r.data(), nullptr);
    return e.ok ? lsfit::objectiveOf(model, lsfit::sumOfSquares(r.data(), model.residualCount()))
                : estimation::kPenalty;
  }

  // The estimation's evaluation, one simulation after another: no gradient
  // simulations where the objective is a NaN, as MY_GRAD does.
  void operator()(estimation::SqpWorkspace& w) {
    estimation::EvaluationPoints points;
    estimation::evaluationPoints(w.X, lo, hi, points);
    double f[estimation::kParameters + 1] = {};
    f[0] = objective(points.point(0));
    if (!std::isnan(f[0])) {
      for (int k = 1; k <= estimation::kParameters; ++k) f[k] = objective(points.point(k));
    }
    estimation::completeEvaluation(w, points, f);
  }
};

}  // namespace

lsfit::FitResult fitSqp(const lsfit::ResidualModel& model, const double* x0, const double* lo,
                        const double* hi) {
  const int P = model.parameterCount();
  const int M = model.residualCount();
  lsfit::FitResult result;
  SerialEvaluation evaluation(model, lo, hi);
  auto record = [&](const estimation::Iterate& it) {
    result.trace.push_back(iterationRecord(it, evaluation.evaluations));
  };
  auto run = std::make_unique<estimation::SqpWorkspace>();
  for (int k = 0; k < P; ++k) run->X[k] = x0[k];
  const estimation::SqpLoop loop{lo, hi, evaluation, false, record, nullptr};
  const std::optional<estimation::RunError> error = estimation::runSqpLoop(*run, loop);

  result.x.assign(run->X, run->X + P);
  result.iterations = static_cast<int>(result.trace.size()) - 1;
  if (error) {
    // A number the optimizer cannot go on with: the start ends without a fit.
    result.ok = false;
    result.sse = std::numeric_limits<double>::quiet_NaN();
    result.objective = estimation::kPenalty;
    result.evaluations = evaluation.evaluations;
    result.stop = lsfit::StopReason::ModelFailed;
    result.reason = error->text();
    return result;
  }
  std::vector<double>& r = evaluation.r;
  const lsfit::Evaluation e = model.evaluate(run->X, r.data(), nullptr);
  result.ok = e.ok;
  result.sse = e.ok ? lsfit::sumOfSquares(r.data(), M) : std::numeric_limits<double>::quiet_NaN();
  result.objective = e.ok ? lsfit::objectiveOf(model, result.sse) : estimation::kPenalty;
  result.evaluations = evaluation.evaluations + 1;
  setSqpStop(run->MODE, result);
  return result;
}

}  // namespace vrfb::analysis
