// The least-squares fit on test doubles: a nonlinear model recovered from
// noiseless data, each stopping rule with its reason, a coefficient held on
// its bound and one released from it, the two-phase fit, and the fit with
// the model's own Jacobian.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "lsfit/least_squares.h"
#include "test_models.h"

namespace vrfb::lsfit::test {
namespace {

// y_i = a exp(-b t_i), t = 0, 0.5, .., 4.5, made at a = 2, b = 0.7, plus the
// given noise.
FunctionModel decay(std::vector<double> noise = std::vector<double>(10, 0.0)) {
  return FunctionModel(10, 2, [noise](const double* x, double* r) {
    for (int i = 0; i < 10; ++i) {
      const double t = 0.5 * i;
      r[i] = 2.0 * std::exp(-0.7 * t) + noise[i] - x[0] * std::exp(-x[1] * t);
    }
    return Evaluation{true, 0};
  });
}

const std::vector<double> kNoise = {0.01, -0.02, 0.015, 0.0, -0.01, 0.02, -0.015, 0.005, 0.01, -0.012};
const double kStart[2] = {1.0, 0.2}, kLo[2] = {0.1, 0.01}, kHi[2] = {10, 5};

TEST(LeastSquares, NonlinearModelIsRecoveredFromNoiselessData) {
  const FunctionModel model = decay();
  std::vector<int> seen;
  const FitResult f = fitLeastSquares(model, kStart, kLo, kHi, {0, 1}, FitSettings(), TaskRunner(),
                                      [&](const IterationRecord& r) { seen.push_back(r.iteration); });
  ASSERT_TRUE(f.ok);
  EXPECT_NEAR(f.x[0], 2.0, 1e-7);
  EXPECT_NEAR(f.x[1], 0.7, 1e-7);
  EXPECT_LT(f.sse, 1e-20);
  // An exact fit: the standard errors vanish with the residuals, so only the
  // trust-region method's own tolerance can end it.
  EXPECT_EQ(f.stop, StopReason::Converged);
  EXPECT_EQ(f.reason.rfind("converged: ", 0), 0u) << f.reason;
  // One record per iteration, from the start on, as the console shows them,
  // the last at the final point.
  ASSERT_EQ(seen.size(), f.trace.size());
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int>(i));
  EXPECT_EQ(f.iterations + 1, static_cast<int>(f.trace.size()));
  EXPECT_EQ(f.trace.back().x, f.x);
  EXPECT_EQ(f.trace.front().x, std::vector<double>(kStart, kStart + 2));
}

// The numbers of a reason text, in order.
std::vector<double> numbersIn(const std::string& text) {
  static const std::regex number(R"([0-9]+(\.[0-9]+)?(e[-+][0-9]+)?)");
  std::vector<double> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it) {
    out.push_back(std::stod(it->str()));
  }
  return out;
}

struct StopCase {
  const char* what;
  std::function<FitResult()> fit;
  StopReason stop;
  const char* reason;  // a regular expression the whole reason matches
};

TEST(LeastSquares, EachStoppingRuleEndsTheFitWithItsReason) {
  const FunctionModel noisy = decay(kNoise);
  const FunctionModel exact = decay();
  // |x - 1| has a kink at the start that central differences do not see:
  // the Jacobian promises a decrease towards x = 2 that no step delivers.
  const FunctionModel kink(3, 1, [](const double* x, double* r) {
    r[0] = std::fabs(x[0] - 1);
    r[1] = 0.001 * (x[0] - 2);
    r[2] = 0.1;
    return Evaluation{true, 0};
  });
  const FunctionModel none(2, 1, [](const double*, double*) { return Evaluation{false, 0}; });
  FitSettings two;
  two.maxIterations = 2;
  const double one = 1, lo = -5, hi = 5;
  const StopCase cases[] = {
      {"noisy data: a small decrease and a small step", [&] {
         return fitLeastSquares(noisy, kStart, kLo, kHi, {0, 1}, FitSettings(), TaskRunner());
       },
       StopReason::Converged,
       "converged: the last step lowered the objective by [-+.e0-9]+ of its value and moved no "
       "coefficient by more than [-+.e0-9]+ standard errors"},
      {"a rejected step below the resolution", [&] {
         return fitLeastSquares(kink, &one, &lo, &hi, {0}, FitSettings(), TaskRunner());
       },
       StopReason::NoDecrease,
       "converged: no step of 0.01 standard errors or more lowers the objective \\(the last trial "
       "step was [-+.e0-9]+ standard errors long\\)"},
      {"the iteration limit", [&] {
         return fitLeastSquares(exact, kStart, kLo, kHi, {0, 1}, two, TaskRunner());
       },
       StopReason::IterationLimit, "stopped at the iteration limit of 2 iterations"},
      {"no residuals at the start", [&] {
         return fitLeastSquares(none, &one, &lo, &hi, {0}, FitSettings(), TaskRunner());
       },
       StopReason::ModelFailed, "the model has no residuals at the starting point"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    const FitResult f = c.fit();
    EXPECT_EQ(f.stop, c.stop);
    EXPECT_TRUE(std::regex_match(f.reason, std::regex(c.reason))) << f.reason;
    EXPECT_EQ(f.ok, c.stop != StopReason::ModelFailed);
    const std::vector<double> n = numbersIn(f.reason);
    switch (c.stop) {
      case StopReason::Converged:  // both below the settings' thresholds
        ASSERT_EQ(n.size(), 2u);
        EXPECT_LT(n[0], FitSettings().relativeDecrease);
        EXPECT_LT(n[1], FitSettings().stepInStandardErrors);
        EXPECT_NEAR(f.x[0], 2.0, 0.05);
        break;
      case StopReason::NoDecrease:  // the fit stays on the kink, the minimum
        ASSERT_EQ(n.size(), 2u);
        EXPECT_LT(n[1], FitSettings().stepInStandardErrors);
        EXPECT_EQ(f.x[0], 1.0);
        EXPECT_FALSE(f.trace.back().accepted);
        break;
      case StopReason::IterationLimit:
        EXPECT_EQ(f.iterations, 2);
        break;
      case StopReason::ModelFailed:  // one evaluation, nothing else
        EXPECT_EQ(f.evaluations, 1);
        EXPECT_EQ(f.iterations, 0);
        EXPECT_TRUE(f.trace.empty());
        EXPECT_TRUE(std::isnan(f.sse));
        EXPECT_EQ(f.x, std::vector<double>{1.0});
        break;
      case StopReason::SolverStopped:
        break;
    }
  }
}

TEST(LeastSquares, CoefficientWhoseMinimumLiesOutsideTheBoxIsHeldOnItsBound) {
  // The unbounded optimum is a = 2; with a <= 1.5 the fit ends on the bound
  // with b the best value given a = 1.5, and says so.
  const FunctionModel model = decay();
  const double hi[2] = {1.5, 5};
  const FitResult f = fitLeastSquares(model, kStart, kLo, hi, {0, 1}, FitSettings(), TaskRunner());
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.x[0], 1.5);
  const std::string held = " (with x1 held on its bound)";
  ASSERT_GE(f.reason.size(), held.size());
  EXPECT_EQ(f.reason.substr(f.reason.size() - held.size()), held) << f.reason;
  const double given[2] = {1.5, f.x[1]};
  const FitResult alone = fitLeastSquares(model, given, kLo, hi, {1}, FitSettings(), TaskRunner());
  EXPECT_NEAR(f.x[1], alone.x[1], 1e-6);
  EXPECT_NEAR(f.sse, alone.sse, 1e-9 * alone.sse + 1e-15);
}

TEST(LeastSquares, HeldCoefficientIsReleasedWhenTheOthersTurnItsDerivativeInward) {
  // r = (x0 + x1 - 1, 0.1 (x1 - 0.5), 0.01): minimum at (0.5, 0.5). From
  // x1 = 5 the strong residual drives x0 onto its bound 0, where it is held
  // while x1 is fitted; at x1 near 1 the derivative of the sum of squares in
  // x0 points into the box again, and the fit ends at the interior minimum.
  const FunctionModel model(3, 2, [](const double* x, double* r) {
    r[0] = x[0] + x[1] - 1;
    r[1] = 0.1 * (x[1] - 0.5);
    r[2] = 0.01;
    return Evaluation{true, 0};
  });
  const double start[2] = {0.1, 5}, lo[2] = {0, -10}, hi[2] = {10, 10};
  const FitResult f = fitLeastSquares(model, start, lo, hi, {0, 1}, FitSettings(), TaskRunner());
  ASSERT_TRUE(f.ok);
  int onBound = 0;
  for (const IterationRecord& r : f.trace) onBound += r.x[0] == 0.0 ? 1 : 0;
  EXPECT_GE(onBound, 3);  // two steps on the bound, then held there
  EXPECT_EQ(f.stop, StopReason::Converged);
  EXPECT_EQ(f.reason.find("held"), std::string::npos) << f.reason;
  EXPECT_NEAR(f.x[0], 0.5, 1e-6);
  EXPECT_NEAR(f.x[1], 0.5, 1e-6);
  // The runs of the method count their iterations on.
  for (std::size_t i = 0; i < f.trace.size(); ++i) {
    EXPECT_EQ(f.trace[i].iteration, static_cast<int>(i));
  }
}

TEST(LeastSquares, TwoPhasesEndOnTheModelItself) {
  // The approach form is a smoothed copy whose minimum is near the model's;
  // the second phase ends on the model's own minimum.
  const FunctionModel model = decay();
  const FunctionModel approach(10, 2, [](const double* x, double* r) {
    for (int i = 0; i < 10; ++i) {
      const double t = 0.5 * i;
      r[i] = 2.1 * std::exp(-0.6 * t) - x[0] * std::exp(-x[1] * t);
    }
    return Evaluation{true, 0};
  });
  const FitResult f = fitInTwoPhases(&approach, model, kStart, kLo, kHi, {0, 1}, FitSettings(),
                                     TaskRunner());
  ASSERT_TRUE(f.ok);
  EXPECT_NEAR(f.x[0], 2.0, 1e-7);
  EXPECT_NEAR(f.x[1], 0.7, 1e-7);
  ASSERT_FALSE(f.trace.empty());
  EXPECT_EQ(f.trace.front().phase, 0);
  EXPECT_EQ(f.trace.back().phase, 1);
  // The second phase starts where the first ended and counts on.
  std::size_t second = 0;
  while (f.trace[second].phase == 0) ++second;
  EXPECT_EQ(f.trace[second].x, f.trace[second - 1].x);
  EXPECT_GT(f.trace[second].evaluations, f.trace[second - 1].evaluations);
}

TEST(LeastSquares, BroydenUpdatesReachTheMinimumForFewerEvaluations) {
  // Between differenced Jacobians the updates cost nothing: the same
  // minimum for fewer evaluations.
  const FunctionModel model = decay(kNoise);
  FitSettings updated;
  updated.broydenUpdates = 10;
  const FitResult d = fitLeastSquares(model, kStart, kLo, kHi, {0, 1}, FitSettings(), TaskRunner());
  const FitResult b = fitLeastSquares(model, kStart, kLo, kHi, {0, 1}, updated, TaskRunner());
  ASSERT_TRUE(d.ok);
  ASSERT_TRUE(b.ok);
  EXPECT_NEAR(b.x[0], d.x[0], 1e-4);
  EXPECT_NEAR(b.x[1], d.x[1], 1e-4);
  EXPECT_NEAR(b.sse, d.sse, 1e-6 * d.sse);
  EXPECT_LT(b.evaluations, d.evaluations);
}

// The decay model with its exact Jacobian; where `from` is set, it has
// derivatives only where a >= from (differences elsewhere).
ExactModel exactDecay(const std::vector<double>& noise, double from = -1) {
  const FunctionModel f = decay(noise);
  return ExactModel(
      10, 2, [f](const double* x, double* r) { return f.evaluate(x, r, nullptr); },
      [from](const double* x, double* J) {
        if (x[0] < from) return false;
        for (int i = 0; i < 10; ++i) {
          const double t = 0.5 * i, e = std::exp(-x[1] * t);
          J[2 * i] = -e;
          J[2 * i + 1] = x[0] * t * e;
        }
        return true;
      });
}

// The model's own Jacobian reaches the minimum the differences reach, each
// Jacobian one evaluation with derivatives instead of two per column; with
// Broyden updates between them too, and where the model has derivatives
// only on part of the way (differences on the rest).
TEST(LeastSquares, TheModelsOwnJacobianReachesTheSameMinimum) {
  const FitResult d = fitLeastSquares(decay(kNoise), kStart, kLo, kHi, {0, 1}, FitSettings(),
                                      TaskRunner());
  ASSERT_TRUE(d.ok);
  struct Case {
    const char* what;
    double from;
    int broydenUpdates;
  };
  for (const Case& c : {Case{"exact", -1, 0}, Case{"with updates", -1, 10},
                        Case{"exact from a = 1.5 on", 1.5, 0}}) {
    SCOPED_TRACE(c.what);
    const ExactModel model = exactDecay(kNoise, c.from);
    FitSettings s;
    s.jacobian = JacobianSource::Exact;
    s.broydenUpdates = c.broydenUpdates;
    const FitResult e = fitLeastSquares(model, kStart, kLo, kHi, {0, 1}, s, TaskRunner());
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.stop, d.stop);
    EXPECT_NEAR(e.x[0], d.x[0], 1e-6);
    EXPECT_NEAR(e.x[1], d.x[1], 1e-6);
    EXPECT_NEAR(e.sse, d.sse, 1e-9 * d.sse);
    EXPECT_GT(model.withDerivatives, 0);
    EXPECT_EQ(e.evaluations, model.plain + model.withDerivatives);
    EXPECT_LT(e.evaluations, d.evaluations);
    // Differences where the model has no derivatives: at the start (a = 1)
    // the four plain evaluations of a central Jacobian at least.
    if (c.from > 0) {
      EXPECT_GE(model.plain, 4);
    }
  }
}

TEST(LeastSquares, DoglegTakesTheGaussNewtonStepAlongANarrowValley) {
  // r = y - A x with two nearly equal columns: the minimum lies at the end
  // of a valley whose curvature along it is about 1e-6 of that across it.
  // A Gauss-Newton step solves a linear model; Levenberg-Marquardt's
  // damping, a multiple of the diagonal of J^T J, holds the step along the
  // valley back at the radii its steps reach, and it needs many more
  // iterations from the same radius.
  const std::vector<double> A = {1, 1, 1, 1.001, 1, 0.999, 1, 1.002};
  const double truth[2] = {1, 2};
  const std::vector<double> noise = {1e-6, -2e-6, 1.5e-6, -0.5e-6};
  std::vector<double> y(4);
  for (int i = 0; i < 4; ++i) y[i] = A[2 * i] * truth[0] + A[2 * i + 1] * truth[1] + noise[i];
  const LinearModel model(4, 2, A, y);
  const double start[2] = {1.5, 1.5}, lo[2] = {-10, -10}, hi[2] = {10, 10};
  FitSettings lm, dogleg;
  lm.initialTrustRadius = dogleg.initialTrustRadius = 1e3;
  dogleg.trustRegion = TrustRegion::Dogleg;
  const FitResult a = fitLeastSquares(model, start, lo, hi, {0, 1}, lm, TaskRunner());
  const FitResult b = fitLeastSquares(model, start, lo, hi, {0, 1}, dogleg, TaskRunner());
  ASSERT_TRUE(a.ok);
  ASSERT_TRUE(b.ok);
  // The least-squares solution of the noisy data, by the normal equations.
  double n00 = 0, n01 = 0, n11 = 0, b0 = 0, b1 = 0;
  for (int i = 0; i < 4; ++i) {
    n00 += A[2 * i] * A[2 * i];
    n01 += A[2 * i] * A[2 * i + 1];
    n11 += A[2 * i + 1] * A[2 * i + 1];
    b0 += A[2 * i] * y[i];
    b1 += A[2 * i + 1] * y[i];
  }
  const double det = n00 * n11 - n01 * n01;
  const double x0 = (n11 * b0 - n01 * b1) / det, x1 = (n00 * b1 - n01 * b0) / det;
  EXPECT_NEAR(b.x[0], x0, 1e-6 * std::fabs(x0));
  EXPECT_NEAR(b.x[1], x1, 1e-6 * std::fabs(x1));
  EXPECT_LT(b.iterations, a.iterations);
}

}  // namespace
}  // namespace vrfb::lsfit::test
