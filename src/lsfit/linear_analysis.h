// The linear (first-order) statistics of a least-squares fit from its
// residual Jacobian J [M x n], through the singular value decomposition
// J = U S V^T:
//   covariance  C = sigma^2 V S^-2 V^T, summed over the directions whose
//               singular value is at least kRankTolerance times the largest;
//               the others are not determined by the data and are not
//               inverted: the rank is reported, and every parameter with a
//               component along such a direction gets an infinite standard
//               error.
//   standard errors  sqrt(C_kk); correlations C_jk / sqrt(C_jj C_kk).
// Along the right singular vector v_j a step of length a raises the sum of
// squares by s_j^2 a^2 (to first order), so sigma / s_j is the step that
// costs one noise unit (Delta SSE = sigma^2).
#pragma once

#include <vector>

#include "lsfit/jacobian.h"

namespace vrfb::lsfit {

// A singular value below this fraction of the largest counts as 0. The
// Jacobian's differences carry about 8 correct digits at the relative step
// 1e-4, so anything smaller is indistinguishable from 0.
inline constexpr double kRankTolerance = 1.0e-8;
// A parameter with a component larger than this along an undetermined
// direction is itself undetermined.
inline constexpr double kUndeterminedComponent = 1.0e-6;

struct LinearAnalysis {
  int n = 0;
  int rank = 0;
  std::vector<double> singularValues;  // [n], descending
  std::vector<double> V;               // [n x n] column-major, column j = v_j
  std::vector<double> covariance;      // [n x n] column-major
  std::vector<double> standardErrors;  // [n]; +infinity when undetermined
  std::vector<double> correlation;     // [n x n]; NaN in rows of undetermined parameters

  double v(int k, int j) const { return V[static_cast<std::size_t>(j) * n + k]; }
};

LinearAnalysis linearAnalysis(const Jacobian& J, double sigma2);

}  // namespace vrfb::lsfit
