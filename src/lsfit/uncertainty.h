// How sure the fitted coefficients are, at a final point x of a fit of all
// P parameters x_k = -ln D_k.
//
//   sigma^2      SSE / (counted - P): the noise variance estimated from the
//                residuals that carry information (see ResidualModel);
//                undefined (NaN) when no more residuals count than P.
//   Jacobian     by wall-avoiding central differences at x (jacobian.h);
//                rows that do not count are 0 in it anyway.
//   linear       standard errors, correlations, singular values and rank
//                from linearAnalysis; the standard error of x_k is the
//                relative standard error of D_k, and the linear 95 % interval
//                of D_k is exp(-(x_k +- 1.96 se_k)).
//   weakest      the right singular vector of the smallest singular value:
//                the combination of coefficients the data determine least,
//                with the change of each D that costs one noise unit
//                (Delta SSE = sigma^2) along it, in words.
//   at bound     x_k within 1e-9 of its bound range from a bound: the linear
//                statistics then describe a one-sided situation and the
//                profile interval is open on that side.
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

struct WeakDirection {
  std::vector<double> vector;  // [P] unit vector in x, its largest component positive
  double singularValue = 0;
  double oneUnitStep = 0;      // sigma / s: the length along `vector` that costs sigma^2
  std::string text;            // in words
};

struct Uncertainty {
  bool ok = false;                     // false: the model failed at x
  double sse = 0;
  double sigma2 = 0;
  int residuals = 0;                   // M
  int counted = 0;                     // residuals that count
  std::vector<unsigned char> countedFlags;  // [M]
  std::vector<double> residualValues;  // [M] at x
  Jacobian jacobian;
  LinearAnalysis linear;
  std::vector<double> intervalLowD, intervalHighD;  // [P] linear 95 % in D (NaN: undetermined)
  std::vector<bool> atLower, atUpper;                // [P]
  WeakDirection weakest;
  int evaluations = 0;
};

// The first part of the analysis alone, one evaluation at x: ok, sse,
// sigma2, residuals, counted, countedFlags, residualValues and evaluations
// are set (when the model fails at x only ok = false, residuals and
// evaluations are meaningful).
Uncertainty residualsAt(const ResidualModel& model, const double* x);

// The whole analysis at x. names[P] are the coefficients' names for the
// text ("V3+" gives "D(V3+)").
Uncertainty analyseUncertainty(const ResidualModel& model, const double* x, const double* lo,
                               const double* hi, const std::vector<std::string>& names,
                               const TaskRunner& runner, double relativeStep = kRelativeStep);

// The weak direction's words for a vector v[P] (unit length), its singular
// value s and sigma^2 (exposed for tests).
std::string describeWeakDirection(const std::vector<double>& v, double s, double sigma2,
                                  const std::vector<std::string>& names);

}  // namespace vrfb::lsfit
