// analyseUncertainty: how sure the fitted coefficients are, at a final
// point x of a fit of all P parameters, which are logarithms x_k = -ln D_k
// of the coefficients D_k the text names.
//
//   sigma^2      SSE / (counted - P): the noise variance estimated from the
//                residuals that carry information (see ResidualModel). It is
//                a number above 0 only when the fit is not exact and more
//                residuals count than P; otherwise no uncertainty can be
//                estimated from the residuals (NoiseEstimate, below): the
//                standard errors, the intervals and the one-noise-unit step
//                are NaN, not 0, and the texts say why.
//   Jacobian     by wall-avoiding central differences at x (jacobian.h), or
//                with JacobianSource::Exact the model's own derivatives
//                where it has them at x (from the one evaluation there, its
//                residuals those of evaluate()); rows that do not count are
//                0 in it anyway.
//   linear       standard errors, correlations, singular values and rank
//                from linearAnalysis; the standard error of x_k is the
//                relative standard error of D_k, and the linear 95 % interval
//                of D_k is exp(-(x_k +- 1.96 se_k)) (NaN without a finite
//                standard error).
//   weakest      the right singular vector of the smallest singular value
//                (0 when the Jacobian is rank deficient): the combination of
//                coefficients the data determine least, with the change of
//                each D that costs one noise unit (Delta SSE = sigma^2) along
//                it, in words (describeWeakDirection).
//   at bound     x_k within 1e-9 of its bound range from a bound: the linear
//                statistics then describe a one-sided situation and the
//                profile interval is open on that side.
//
// The Jacobian's evaluations run on the task runner; the result is the same
// bits for any thread count.
#pragma once

#include <string>
#include <vector>

#include "lsfit/jacobian.h"
#include "lsfit/linear_analysis.h"
#include "lsfit/residual_model.h"
#include "lsfit/task_runner.h"

namespace vrfb::lsfit {

inline constexpr double kNormal95 = 1.959963984540054;   // two-sided 95 % normal quantile
inline constexpr double kChiSquare95 = 3.841458820694124;  // 95 % quantile of chi-square, 1 dof
inline constexpr double kAtBoundFraction = 1.0e-9;
// A direction along which one noise unit allows some D to change by more
// than this factor is not determined by the data: the linear estimate of
// the cost then spans a step (ln 1000 = 6.9 in x) over which no
// linearisation of the residuals holds, and a factor of a thousand or more
// says no more than that the data do not fix the combination.
inline constexpr double kUndeterminedFactor = 1.0e3;

// Whether the residuals give a noise variance.
enum class NoiseEstimate {
  Estimated,        // sigma^2 > 0
  ExactFit,         // SSE = 0: sigma^2 = 0
  TooFewResiduals,  // no more residuals count than P: sigma^2 is NaN
};

struct WeakDirection {
  std::vector<double> vector;  // [P] unit vector in x, its largest component positive
  double singularValue = 0;    // 0 when the Jacobian is rank deficient
  // sigma / s: the length along `vector` that costs sigma^2; +infinity when
  // s = 0, NaN without a noise estimate.
  double oneUnitStep = 0;
  std::string text;            // in words
};

struct Uncertainty {
  bool ok = false;                     // false: the model failed at x
  double sse = 0;
  double sigma2 = 0;                   // see NoiseEstimate
  NoiseEstimate noise = NoiseEstimate::TooFewResiduals;
  std::string noiseText;               // why there is no noise estimate; empty when there is one
  int residuals = 0;                   // M
  int counted = 0;                     // residuals that count
  std::vector<unsigned char> countedFlags;  // [M]
  std::vector<double> residualValues;  // [M] at x
  Jacobian jacobian;
  LinearAnalysis linear;
  std::vector<double> intervalLowD, intervalHighD;  // [P] linear 95 % in D (NaN: no finite se)
  std::vector<bool> atLower, atUpper;                // [P]
  WeakDirection weakest;
  int evaluations = 0;
};

// The first part of the analysis alone, one evaluation at x: ok, sse,
// sigma2, noise, noiseText, residuals, counted, countedFlags,
// residualValues and evaluations are set (when the model fails at x only
// ok = false, residuals and evaluations are meaningful).
Uncertainty residualsAt(const ResidualModel& model, const double* x);

// The whole analysis at x. names[P] are the coefficients' names for the
// text ("V3+" gives "D(V3+)").
Uncertainty analyseUncertainty(const ResidualModel& model, const double* x, const double* lo,
                               const double* hi, const std::vector<std::string>& names,
                               const TaskRunner& runner, double relativeStep = kRelativeStep,
                               JacobianSource source = JacobianSource::Differences);

// The weakest direction in words, for a unit vector v [P], its singular
// value s (0: rank deficient) and sigma^2. The coefficients named are those
// whose component is at least a quarter of the largest; those with
// components of the sign of the largest are "falling" (x rises, D falls),
// the others "rising". Exactly one of:
//   s = 0           "the data do not determine S: along this direction the
//                    residuals do not change"
//   sigma^2 = 0     "weakest combination: S (an exact fit: no uncertainty can
//                    be estimated from the residuals)"
//   no sigma^2      "weakest combination: S (no noise estimate, so no cost in
//                    noise units)"
//   the largest factor exp(sigma / s |v_k|) above kUndeterminedFactor (or not
//   a finite number):
//                   "the data do not determine S: along this direction a
//                    change of D(k) by a factor 1000 costs less than 1 noise
//                    unit"
//   otherwise, one noise unit along v changes D_k by exp(sigma / s |v_k|):
//                   "D(a) can change by a factor F at a cost of 1 noise unit",
//                   "D(a) and D(b) can fall (or rise) together by factors F and
//                    G at a cost of 1 noise unit",
//                   "D(a) can fall by a factor F while D(b) and D(c) rise by
//                    factors G and H (or the reverse) at a cost of 1 noise
//                    unit"
// where S is "D(a)" for one coefficient, "D(a) and D(b) together" for
// several of one sign, and "D(a) against D(b) and D(c)" otherwise (the side
// with the first coefficient first). Factors print with three significant digits, as one
// "by a factor F" when they all print alike.
std::string describeWeakDirection(const std::vector<double>& v, double s, double sigma2,
                                  const std::vector<std::string>& names);

}  // namespace vrfb::lsfit
