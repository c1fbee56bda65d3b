#include "estimation/estimation_run.h"

#include <cmath>
#include <string>

#include "common/onebased.h"
#include "estimation/objective.h"
#include "estimation/report.h"
#include "io/value_checks.h"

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
constexpr int kIterationLimitReached = 9;

// A start outside the bounds is moved onto the nearer bound: the optimizer
// keeps its iterates within the bounds only from a start within them.
void projectStart(RunInputs& in) {
  Vec1 x(in.X);
  Vec1<const double> lo(in.XLOW), hi(in.XUPP);
  for (int k = 1; k <= kVariables; ++k) {
    const bool below = x(k) < lo(k);
    if (!below && !(x(k) > hi(k))) continue;
    const double bound = below ? lo(k) : hi(k);
    writeNotice("the starting value " + io::shortestText(x(k)) + " of x" + std::to_string(k) +
                " is " + (below ? "below its lower" : "above its upper") + " bound " +
                io::shortestText(bound) + "; the estimation starts from the bound");
    x(k) = bound;
  }
}

std::string pointText(const double* X) {
  std::string s = "(";
  for (int k = 0; k < kVariables; ++k) s += (k > 0 ? ", " : "") + io::shortestText(X[k]);
  return s + ")";
}

// An error when the point the optimizer handed back has an element that is
// not finite.
std::optional<RunError> pointNotFinite(const double* X) {
  for (int k = 0; k < kVariables; ++k) {
    if (!std::isfinite(X[k])) {
      return RunError{RunError::Kind::NotFinite,
                      "the optimizer's point " + pointText(X) + " is not finite in x" +
                          std::to_string(k + 1) + "; the estimation stops without a result"};
    }
  }
  return std::nullopt;
}

// An error when the evaluation just made gave an objective or a gradient
// element that is not finite.
std::optional<RunError> evaluationNotFinite(const EstimationRun& run) {
  const std::string at = " at x = " + pointText(run.inputs.X);
  const std::string end = "; the estimation stops without a result";
  if (!std::isfinite(run.FVAL)) {
    return RunError{RunError::Kind::NotFinite,
                    "the objective" + at + " is " + io::shortestText(run.FVAL) + end};
  }
  for (int k = 0; k < kVariables; ++k) {
    if (!std::isfinite(run.GRAD[k])) {
      return RunError{RunError::Kind::NotFinite, "gradient element " + std::to_string(k + 1) +
                                                     at + " is " +
                                                     io::shortestText(run.GRAD[k]) + end};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<io::ReadError> evaluate(EstimationRun& run) {
  RunInputs& in = run.inputs;
  if (auto e = ESTIMATE(in.X, in.P, in.N, in.measured, run.FVAL)) return e;
  return MY_GRAD(in.X, in.XLOW, in.XUPP, run.FVAL, in.P, in.N, in.measured, run.GRAD);
}

std::optional<RunError> runEstimation(EstimationRun& run, Optimizer optimizer) {
  RunInputs& in = run.inputs;
  projectStart(in);
  if (auto e = evaluate(run)) return e;
  if (auto e = evaluationNotFinite(run)) return e;

  run.ACC = kAccuracy;
  run.ITER = kIterationLimit;
  run.MODE = 0;
  for (;;) {
    optimizer(kConstraints, kEqualities, kConstraintRows, kVariables, in.X, in.XLOW, in.XUPP,
              run.FVAL, run.CVAL, run.GRAD, run.CJAC, run.ACC, run.ITER, run.MODE, run.WORK,
              kWorkLength, run.JWORK, kJworkLength, run.sqp);
    writeModeLine(run.MODE);
    if (auto e = pointNotFinite(in.X)) return e;
    if (run.MODE == kWantGradient || run.MODE == kWantObjective) {
      if (run.MODE == kWantGradient) writeGradientNotice();
      if (auto e = evaluate(run)) return e;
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
  if (auto e = evaluate(run)) return e;
  if (auto e = evaluationNotFinite(run)) return e;
  writeReportResult(run.FVAL, in.X);
  if (run.MODE == kNoDescent) {
    writeNotice("the result is not a converged optimum: no descent direction found "
                "(optimizer code 8)");
  } else if (run.MODE == kIterationLimitReached) {
    writeNotice("the result is not a converged optimum: iteration limit of " +
                std::to_string(kIterationLimit) + " reached (optimizer code 9)");
  }
  return std::nullopt;
}

}  // namespace vrfb::estimation
