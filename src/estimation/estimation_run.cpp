#include "estimation/estimation_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/onebased.h"
#include "estimation/objective.h"
#include "estimation/report.h"
#include "io/console_sink.h"
#include "io/value_checks.h"

namespace vrfb::estimation {

namespace {

// Settings of the optimizer for this program.
constexpr int kConstraints = 0;
constexpr int kEqualities = 0;
constexpr int kConstraintRows = 1;
using namespace sqpMode;

}  // namespace

void projectStart(double* X, const RunInputs& in) {
  Vec1 x(X);
  Vec1<const double> lo(in.XLOW), hi(in.XUPP);
  for (int k = 1; k <= kParameters; ++k) {
    const bool below = x(k) < lo(k);
    if (!below && !(x(k) > hi(k))) continue;
    const double bound = below ? lo(k) : hi(k);
    writeNotice("the starting value " + io::shortestText(x(k)) + " of x" + std::to_string(k) +
                " is " + (below ? "below its lower" : "above its upper") + " bound " +
                io::shortestText(bound) + "; the estimation starts from the bound");
    x(k) = bound;
  }
}

namespace {

std::string pointText(const double* X) {
  std::string s = "(";
  for (int k = 0; k < kParameters; ++k) s += (k > 0 ? ", " : "") + io::shortestText(X[k]);
  return s + ")";
}

// An error when the point the optimizer handed back has an element that is
// not finite.
std::optional<RunError> pointNotFinite(const double* X) {
  for (int k = 0; k < kParameters; ++k) {
    if (!std::isfinite(X[k])) {
      return RunError{"the optimizer's point " + pointText(X) + " is not finite in x" +
                      std::to_string(k + 1) + "; the estimation stops without a result"};
    }
  }
  return std::nullopt;
}

// An error when the evaluation just made gave an objective or a gradient
// element that is not finite.
std::optional<RunError> evaluationNotFinite(const EstimationRun& run) {
  const std::string at = " at x = " + pointText(run.X);
  const std::string end = "; the estimation stops without a result";
  if (!std::isfinite(run.FVAL)) {
    return RunError{"the objective" + at + " is " + io::shortestText(run.FVAL) + end};
  }
  for (int k = 0; k < kParameters; ++k) {
    if (!std::isfinite(run.GRAD[k])) {
      return RunError{"gradient element " + std::to_string(k + 1) + at + " is " +
                      io::shortestText(run.GRAD[k]) + end};
    }
  }
  return std::nullopt;
}

}  // namespace

bool EvaluationRecord::isAt(const double* X) const {
  return valid && std::memcmp(X, askedX, sizeof askedX) == 0;
}

void EvaluationRecord::keep(const double* askedAt, const double* X, double fval,
                            const double* grad) {
  valid = true;
  std::memcpy(askedX, askedAt, sizeof askedX);
  std::memcpy(leftX, X, sizeof leftX);
  FVAL = fval;
  std::memcpy(GRAD, grad, sizeof GRAD);
}

void EvaluationRecord::replay(double* X, double& fval, double* grad) const {
  std::memcpy(X, leftX, sizeof leftX);
  fval = FVAL;
  std::memcpy(grad, GRAD, sizeof GRAD);
}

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

  run.simulations += kSimulationsPerEvaluation;

  // The console as the sequential evaluation writes it.
  EvaluationRecord& last = run.last;
  last.console = printed[0].text();
  run.FVAL = f[0];
  Vec1 grad(run.GRAD);
  for (int k = 1; k <= in.P; ++k) grad(k) = 0.0;
  if (!std::isnan(run.FVAL)) {
    for (int k = 1; k <= in.P; ++k) {
      last.console += printed[k].text();
      grad(k) = (f[k] - run.FVAL) / points.h[k - 1];
    }
  }
  io::writeConsole(last.console);

  last.keep(base, run.X, run.FVAL, run.GRAD);
}

void evaluateOrRecall(EstimationRun& run) {
  if (!run.last.isAt(run.X)) {
    evaluate(run);
    return;
  }
  io::writeConsole(run.last.console);
  run.last.replay(run.X, run.FVAL, run.GRAD);
}

std::optional<RunError> runEstimation(EstimationRun& run, Optimizer optimizer) {
  const RunInputs& in = run.description.inputs;
  projectStart(run.X, in);
  evaluate(run);
  if (auto e = evaluationNotFinite(run)) return e;

  run.ACC = kSqpAccuracy;
  run.ITER = kSqpIterationLimit;
  run.MODE = 0;
  for (;;) {
    optimizer(kConstraints, kEqualities, kConstraintRows, kParameters, run.X, in.XLOW, in.XUPP,
              run.FVAL, run.CVAL, run.GRAD, run.CJAC, run.ACC, run.ITER, run.MODE, run.WORK,
              kWorkLength, run.JWORK, kJworkLength, run.sqp);
    writeModeLine(run.MODE);
    if (auto e = pointNotFinite(run.X)) return e;
    if (run.MODE == kWantGradient || run.MODE == kWantObjective) {
      if (run.MODE == kWantGradient) writeGradientNotice();
      evaluateOrRecall(run);
      if (auto e = evaluationNotFinite(run)) return e;
      writeEvaluationLine(run.FVAL);
    } else if (run.MODE == kConverged || run.MODE == kNoDescent ||
               run.MODE == kIterationLimitReached) {
      break;
    }
    // Any other code goes back to the optimizer unchanged; it takes a
    // positive code as "objective supplied" and resumes its line search.
  }

  writeReportOpening();
  evaluateOrRecall(run);
  if (auto e = evaluationNotFinite(run)) return e;
  writeReportResult(run.FVAL, run.X);
  if (run.MODE == kNoDescent) {
    writeNotice("the result is not a converged optimum: no descent direction found "
                "(optimizer code 8)");
  } else if (run.MODE == kIterationLimitReached) {
    writeNotice("the result is not a converged optimum: iteration limit of " +
                std::to_string(kSqpIterationLimit) + " reached (optimizer code 9)");
  }
  return std::nullopt;
}

}  // namespace vrfb::estimation
