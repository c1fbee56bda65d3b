// The statistics of a fit against the textbook formulas of the linear
// model r = y - A x, where the difference Jacobian is exact: covariance
// sigma^2 (A^T A)^-1 with sigma^2 = SSE / (M - P), standard errors,
// correlations, intervals; a rank-deficient Jacobian is reported and not
// inverted; data without a noise estimate give no numbers; and the weakest
// direction in words; the model's own Jacobian gives them from one
// evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lsfit/least_squares.h"
#include "lsfit/uncertainty.h"
#include "test_models.h"

namespace vrfb::lsfit::test {
namespace {

const std::vector<std::string> kNames = {"a", "b", "c"};

// Six observations of y = x0 + x1 t with t = 0..5.
LinearModel straightLine() {
  std::vector<double> A, y = {1.1, 2.9, 5.2, 6.8, 9.1, 11.0};
  for (int t = 0; t < 6; ++t) {
    A.push_back(1.0);
    A.push_back(t);
  }
  return LinearModel(6, 2, A, y);
}

TEST(Uncertainty, LinearModelGivesTheTextbookCovariance) {
  const LinearModel model = straightLine();
  // Normal equations: sum 1 = 6, sum t = 15, sum t^2 = 55.
  const double y[6] = {1.1, 2.9, 5.2, 6.8, 9.1, 11.0};
  double sy = 0, sty = 0;
  for (int t = 0; t < 6; ++t) {
    sy += y[t];
    sty += t * y[t];
  }
  const double det = 6 * 55 - 15 * 15;
  const double x1 = (6 * sty - 15 * sy) / det;
  const double x0 = (55 * sy - 15 * sty) / det;
  double sse = 0;
  for (int t = 0; t < 6; ++t) sse += (y[t] - x0 - x1 * t) * (y[t] - x0 - x1 * t);
  const double sigma2 = sse / (6 - 2);
  const double c00 = sigma2 * 55 / det, c11 = sigma2 * 6 / det, c01 = -sigma2 * 15 / det;

  // The fit finds the least-squares solution from far away, to far better
  // than its standard errors (about 0.1 here).
  const double lo[2] = {-100, -100}, hi[2] = {100, 100};
  const double start[2] = {20, -7};
  const FitResult fit = fitLeastSquares(model, start, lo, hi, {0, 1}, FitSettings(), TaskRunner());
  ASSERT_TRUE(fit.ok);
  EXPECT_NEAR(fit.x[0], x0, 1e-6);
  EXPECT_NEAR(fit.x[1], x1, 1e-6);
  EXPECT_NEAR(fit.sse, sse, 1e-10);

  const double x[2] = {x0, x1};
  const Uncertainty u = analyseUncertainty(model, x, lo, hi, kNames, TaskRunner());
  ASSERT_TRUE(u.ok);
  EXPECT_EQ(u.counted, 6);
  EXPECT_NEAR(u.sigma2, sigma2, 1e-12);
  EXPECT_EQ(u.linear.rank, 2);
  EXPECT_NEAR(u.linear.covariance[0], c00, 1e-9);
  EXPECT_NEAR(u.linear.covariance[3], c11, 1e-9);
  EXPECT_NEAR(u.linear.covariance[1], c01, 1e-9);
  EXPECT_NEAR(u.linear.standardErrors[0], std::sqrt(c00), 1e-8);
  EXPECT_NEAR(u.linear.standardErrors[1], std::sqrt(c11), 1e-8);
  EXPECT_NEAR(u.linear.correlation[1], c01 / std::sqrt(c00 * c11), 1e-8);
  EXPECT_DOUBLE_EQ(u.linear.correlation[0], 1.0);
  // Intervals are in D = exp(-x).
  EXPECT_NEAR(u.intervalLowD[1], std::exp(-(x1 + kNormal95 * std::sqrt(c11))), 1e-9);
  EXPECT_NEAR(u.intervalHighD[1], std::exp(-(x1 - kNormal95 * std::sqrt(c11))), 1e-9);
  // Singular values of A: the square roots of the eigenvalues of A^T A.
  const double tr = 61, disc = std::sqrt(tr * tr - 4 * det);
  EXPECT_NEAR(u.linear.singularValues[0], std::sqrt((tr + disc) / 2), 1e-8);
  EXPECT_NEAR(u.linear.singularValues[1], std::sqrt((tr - disc) / 2), 1e-8);
  EXPECT_FALSE(u.atLower[0] || u.atUpper[0] || u.atLower[1] || u.atUpper[1]);
}

TEST(Uncertainty, ResidualsAloneGiveTheSameNoiseVarianceWithOneEvaluation) {
  const LinearModel model = straightLine();
  const double x[2] = {1.0, 2.0}, lo[2] = {-5, -5}, hi[2] = {5, 5};
  const Uncertainty whole = analyseUncertainty(model, x, lo, hi, kNames, TaskRunner());
  const Uncertainty part = residualsAt(model, x);
  ASSERT_TRUE(part.ok);
  EXPECT_EQ(part.evaluations, 1);
  EXPECT_EQ(part.residualValues, whole.residualValues);
  EXPECT_EQ(part.countedFlags, whole.countedFlags);
  EXPECT_EQ(part.counted, 6);
  EXPECT_EQ(part.sse, whole.sse);
  EXPECT_EQ(part.sigma2, whole.sigma2);
  EXPECT_EQ(part.sigma2, part.sse / (6 - 2));
}

TEST(Uncertainty, RankDeficientJacobianIsReportedNotInverted) {
  // x1 and x2 enter only as their sum: the data cannot tell them apart.
  std::vector<double> A, y;
  for (int t = 0; t < 5; ++t) {
    A.insert(A.end(), {1.0, 1.0 * t, 1.0 * t});
    y.push_back(0.5 + 0.3 * t + 0.01 * (t % 2));
  }
  const LinearModel model(5, 3, A, y);
  const double x[3] = {0.5, 0.1, 0.2}, lo[3] = {-5, -5, -5}, hi[3] = {5, 5, 5};
  const Uncertainty u = analyseUncertainty(model, x, lo, hi, kNames, TaskRunner());
  ASSERT_TRUE(u.ok);
  EXPECT_EQ(u.linear.rank, 2);
  EXPECT_TRUE(std::isfinite(u.linear.standardErrors[0]));
  EXPECT_TRUE(std::isinf(u.linear.standardErrors[1]));
  EXPECT_TRUE(std::isinf(u.linear.standardErrors[2]));
  EXPECT_TRUE(std::isnan(u.intervalLowD[1]));
  EXPECT_TRUE(std::isnan(u.linear.correlation[3 * 1 + 2]));
  EXPECT_EQ(u.weakest.singularValue, 0.0);
  EXPECT_TRUE(std::isinf(u.weakest.oneUnitStep));
  EXPECT_EQ(u.weakest.text,
            "the data do not determine D(b) against D(c): along this direction the residuals do "
            "not change");
}

TEST(Uncertainty, DataWithoutNoiseEstimateGiveNoNumbersAndSaySo) {
  // Exact data on the straight line (SSE = 0), and two observations of two
  // coefficients (nothing left over for the noise).
  std::vector<double> A, exactY;
  for (int t = 0; t < 6; ++t) {
    A.insert(A.end(), {1.0, 1.0 * t});
    exactY.push_back(1.0 + 2.0 * t);
  }
  const LinearModel exact(6, 2, A, exactY);
  const LinearModel square(2, 2, {1.0, 0.0, 1.0, 1.0}, {1.0, 3.0});
  struct Case {
    const char* what;
    const LinearModel& model;
    NoiseEstimate noise;
    const char* noiseText;
    const char* weakest;
  };
  const Case cases[] = {
      {"exact fit", exact, NoiseEstimate::ExactFit,
       "no uncertainty can be estimated from the residuals: the fit is exact (their sum of "
       "squares is 0)",
       "weakest combination: D(a) against D(b) (an exact fit: no uncertainty can be estimated "
       "from the residuals)"},
      {"no residual left over", square, NoiseEstimate::TooFewResiduals,
       "no uncertainty can be estimated from the residuals: 2 of them count, no more than the 2 "
       "coefficients",
       "weakest combination: D(a) against D(b) (no noise estimate, so no cost in noise units)"},
  };
  const double x[2] = {1.0, 2.0}, lo[2] = {-5, -5}, hi[2] = {5, 5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Uncertainty u = analyseUncertainty(c.model, x, lo, hi, kNames, TaskRunner());
    ASSERT_TRUE(u.ok);
    EXPECT_EQ(u.noise, c.noise);
    EXPECT_EQ(u.noiseText, c.noiseText);
    EXPECT_EQ(u.linear.rank, 2);  // the geometry is known all the same
    for (int k = 0; k < 2; ++k) {
      EXPECT_TRUE(std::isnan(u.linear.standardErrors[k]));  // not 0
      EXPECT_TRUE(std::isnan(u.intervalLowD[k]));
      EXPECT_TRUE(std::isnan(u.intervalHighD[k]));
    }
    EXPECT_TRUE(std::isnan(u.weakest.oneUnitStep));
    EXPECT_EQ(u.weakest.text, c.weakest);
  }
  // With noise there is no note.
  const Uncertainty noisy = residualsAt(straightLine(), x);
  EXPECT_EQ(noisy.noise, NoiseEstimate::Estimated);
  EXPECT_EQ(noisy.noiseText, "");
}

TEST(Uncertainty, CoefficientOnItsBoundIsFlagged) {
  const LinearModel model = straightLine();
  const double x[2] = {1.0, 2.0}, lo[2] = {1.0, -5}, hi[2] = {5, 2.0};
  const Uncertainty u = analyseUncertainty(model, x, lo, hi, kNames, TaskRunner());
  EXPECT_TRUE(u.atLower[0]);
  EXPECT_FALSE(u.atUpper[0]);
  EXPECT_TRUE(u.atUpper[1]);
  EXPECT_FALSE(u.atLower[1]);
}

struct Words {
  const char* what;
  std::vector<double> v;
  double s, sigma2;
  const char* text;
};

TEST(Uncertainty, WeakDirectionInWords) {
  // One noise unit along v costs a = sigma / s; D_k changes by exp(a |v_k|).
  const double r = std::sqrt(0.5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // sigma^2 at which exp(a |v_lead|) is exactly f for s = 1.
  auto at = [](double f, double lead) { return std::pow(std::log(f) / lead, 2); };
  const Words cases[] = {
      {"together", {r, r, 0.0}, 1.0, at(1.6, r),
       "D(a) and D(b) can fall (or rise) together by a factor 1.6 at a cost of 1 noise unit"},
      {"against", {r, -r, 0.01}, 1.0, at(2.0, r),
       "D(a) can fall by a factor 2 while D(b) rises by a factor 2 (or the reverse) at a cost of "
       "1 noise unit"},
      {"alone", {1.0, 0.0, 0.0}, 2.0, std::pow(2 * std::log(1.25), 2),
       "D(a) can change by a factor 1.25 at a cost of 1 noise unit"},
      {"a factor of 990 is still a number", {1.0, 0.0, 0.0}, 1.0, at(990, 1.0),
       "D(a) can change by a factor 990 at a cost of 1 noise unit"},
      {"a factor of 1010 is not determined", {1.0, 0.0, 0.0}, 1.0, at(1010, 1.0),
       "the data do not determine D(a): along this direction a change of D(a) by a factor 1000 "
       "costs less than 1 noise unit"},
      {"a factor that overflows", {0.8, -0.6, 0.0}, 1e-300, 1.0,
       "the data do not determine D(a) against D(b): along this direction a change of D(a) by a "
       "factor 1000 costs less than 1 noise unit"},
      {"together, not determined", {r, r, 0.0}, 1e-6, 1.0,
       "the data do not determine D(a) and D(b) together: along this direction a change of D(a) "
       "by a factor 1000 costs less than 1 noise unit"},
      {"rank deficient; the sides in the order of the coefficients", {0.0, -r, r}, 0.0, 1.0,
       "the data do not determine D(b) against D(c): along this direction the residuals do not "
       "change"},
      {"rank deficient, one coefficient", {0.0, 0.0, 1.0}, 0.0, 0.0,
       "the data do not determine D(c): along this direction the residuals do not change"},
      {"exact fit", {r, r, 0.0}, 1.0, 0.0,
       "weakest combination: D(a) and D(b) together (an exact fit: no uncertainty can be "
       "estimated from the residuals)"},
      {"no noise estimate", {0.0, 1.0, 0.0}, 1.0, nan,
       "weakest combination: D(b) (no noise estimate, so no cost in noise units)"},
  };
  for (const Words& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(describeWeakDirection(c.v, c.s, c.sigma2, kNames), c.text);
  }
}

// The straight line with its exact Jacobian (-1, -t); where `has` is false
// the model gives residuals without derivatives.
ExactModel exactLine(bool has) {
  const LinearModel line = straightLine();
  return ExactModel(
      6, 2, [line](const double* x, double* r) { return line.evaluate(x, r, nullptr); },
      [has](const double*, double* J) {
        for (int t = 0; t < 6; ++t) {
          J[2 * t] = -1.0;
          J[2 * t + 1] = -t;
        }
        return has;
      });
}

// With the model's own Jacobian the statistics come from the one
// evaluation at x, its columns marked exact, the same as the differences'
// (exact too on a linear model) to rounding; a model without derivatives at
// x gets the differences.
TEST(Uncertainty, TheModelsOwnJacobianComesFromOneEvaluation) {
  const double x[2] = {1.05, 1.99}, lo[2] = {-100, -100}, hi[2] = {100, 100};
  const Uncertainty d = analyseUncertainty(straightLine(), x, lo, hi, kNames, TaskRunner());
  const ExactModel exact = exactLine(true), none = exactLine(false);
  const Uncertainty e = analyseUncertainty(exact, x, lo, hi, kNames, TaskRunner(), kRelativeStep,
                                           JacobianSource::Exact);
  const Uncertainty f = analyseUncertainty(none, x, lo, hi, kNames, TaskRunner(), kRelativeStep,
                                           JacobianSource::Exact);
  ASSERT_TRUE(d.ok && e.ok && f.ok);
  EXPECT_EQ(e.evaluations, 1);
  EXPECT_EQ(exact.plain, 0);
  EXPECT_EQ(f.evaluations, d.evaluations);
  EXPECT_EQ(e.sse, d.sse);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(e.jacobian.columns[k].kind, Difference::Exact);
    EXPECT_EQ(e.jacobian.columns[k].step, 0.0);
    EXPECT_EQ(f.jacobian.columns[k].kind, Difference::Central);
    EXPECT_NEAR(e.linear.standardErrors[k], d.linear.standardErrors[k],
                1e-9 * d.linear.standardErrors[k]);
    EXPECT_EQ(f.linear.standardErrors[k], d.linear.standardErrors[k]);
  }
}

}  // namespace
}  // namespace vrfb::lsfit::test
