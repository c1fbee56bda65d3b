/*
 * Drives the optimizer by reverse communication: runSqpLoop evaluates the start, then alternates
 * optimizer calls with evaluations until a final code or a non-finite number ends the run. The
 * workspace carries point, objective, gradient and optimizer state from call to call, so it must
 * stay intact between them. evaluationPoints and completeEvaluation are the two halves of an
 * evaluation, with the objective values computed in between; the second files the outcome in
 * w.last, from which evaluateOrRecall answers a repeated point.
 */
#include "estimation/sqp_loop.h"

#include <cmath>
#include <cstring>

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

// The iterate points into w.X, which the next optimizer call may change, so an observer that needs
// the point later must copy it.
void observe(const SqpLoop& loop, int number, const SqpWorkspace& w) {
  if (loop.observe) loop.observe(Iterate{number, w.X, w.FVAL});
}

}  // namespace

bool EvaluationRecord::isAt(const double* X) const {
  // The flag comes first because a fresh record holds zeros and would otherwise match a point of
  // all zeros.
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

std::optional<RunError> evaluationNotFinite(const SqpWorkspace& w) {
  const std::string at = " at x = " + pointText(w.X);
  const std::string end = "; the estimation stops without a result";
  if (!std::isfinite(w.FVAL)) {
    return RunError{"the objective" + at + " is " + io::shortestText(w.FVAL) + end};
  }
  for (int k = 0; k < kParameters; ++k) {
    if (!std::isfinite(w.GRAD[k])) {
      return RunError{"gradient element " + std::to_string(k + 1) + at + " is " +
                      io::shortestText(w.GRAD[k]) + end};
    }
  }
  return std::nullopt;
}

void evaluationPoints(double* X, const double* XLOW, const double* XUPP, EvaluationPoints& e) {
  // Saved first, because gradientPoints may move X and the record must be filed under the point
  // that was asked.
  std::memcpy(e.base, X, sizeof e.base);
  GradientPoints points;
  gradientPoints(X, XLOW, XUPP, kParameters, points);
  std::memcpy(e.x, points.x, sizeof e.x);
  std::memcpy(e.h, points.h, sizeof e.h);
}

void completeEvaluation(SqpWorkspace& w, const EvaluationPoints& e, const double* f) {
  w.FVAL = f[0];
  // Element 6 is left alone. With a NaN objective these zeros stay, and evaluationNotFinite then
  // reports the objective.
  for (int k = 0; k < kParameters; ++k) w.GRAD[k] = 0.0;
  if (!std::isnan(w.FVAL)) {
    // Forward difference: f[0] = 2, f[1] = 2.5 and h[0] = 0.1 give GRAD[0] = 5.
    for (int k = 0; k < kParameters; ++k) w.GRAD[k] = (f[k + 1] - w.FVAL) / e.h[k];
  }
  w.last.keep(e.base, w.X, w.FVAL, w.GRAD);
}

void evaluateOrRecall(SqpWorkspace& w, Evaluator evaluate, bool print) {
  if (!w.last.isAt(w.X)) {
    evaluate(w);
    return;
  }
  if (print) io::writeConsole(w.last.console);
  w.last.replay(w.X, w.FVAL, w.GRAD);
}

std::optional<RunError> runSqpLoop(SqpWorkspace& w, const SqpLoop& loop) {
  const Optimizer optimizer = loop.optimizer ? loop.optimizer : Optimizer(sqp::SQPOPT);
  loop.evaluate(w);
  if (auto e = evaluationNotFinite(w)) return e;
  observe(loop, 0, w);

  // The optimizer takes these three by reference, so they are set anew for each run.
  w.ACC = kSqpAccuracy;
  w.ITER = kSqpIterationLimit;
  w.MODE = 0;
  int iterates = 0;
  for (;;) {
    optimizer(kConstraints, kEqualities, kConstraintRows, kParameters, w.X, loop.XLOW,
              loop.XUPP, w.FVAL, w.CVAL, w.GRAD, w.CJAC, w.ACC, w.ITER, w.MODE, w.WORK,
              kWorkLength, w.JWORK, kJworkLength, w.sqp);
    if (loop.print) writeModeLine(w.MODE);
    // Checked before MODE is looked at, so even a converged code gives an error when the point is
    // not finite.
    if (auto e = pointNotFinite(w.X)) return e;
    if (w.MODE == kWantGradient || w.MODE == kWantObjective) {
      const bool newIterate = w.MODE == kWantGradient;
      if (newIterate && loop.print) writeGradientNotice();
      evaluateOrRecall(w, loop.evaluate, loop.print);
      if (auto e = evaluationNotFinite(w)) return e;
      if (loop.print) writeEvaluationLine(w.FVAL);
      if (newIterate) observe(loop, ++iterates, w);
    } else if (w.MODE == kConverged || w.MODE == kNoDescent ||
               w.MODE == kIterationLimitReached) {
      return std::nullopt;
    }
    // Any other code goes back to the optimizer unchanged; it takes a
    // positive code as "objective supplied" and resumes its line search.
  }
}

}  // namespace vrfb::estimation
