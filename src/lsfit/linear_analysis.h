// linearAnalysis: the linear (first-order) statistics of a least-squares
// fit from its residual Jacobian J [M x n] and the noise variance sigma^2,
// through the singular value decomposition J = U S V^T (two-sided Jacobi
// rotations, which keep the small singular values accurate: the weak
// directions are made of them).
//
//   rank         the number of singular values s_j >= kRankTolerance * s_1;
//                the directions v_j beyond it are not determined by the data
//                and are not inverted
//   covariance   C = sigma^2 sum_{j <= rank} v_j v_j^T / s_j^2
//   determined   x_k has no component above kUndeterminedComponent along an
//                undetermined direction
//   std. errors  se_k = sqrt(C_kk) for a determined x_k; +infinity for an
//                undetermined one (no amount of data of this kind fixes it)
//   correlation  C_jk / sqrt(C_jj C_kk) between determined parameters; NaN
//                in the rows and columns of undetermined ones
// Along v_j a step of length a raises the sum of squares by s_j^2 a^2 (to
// first order), so sigma / s_j is the step that costs one noise unit
// (Delta SSE = sigma^2).
//
// sigma^2 must be a number above 0 for the covariance to mean anything: with
// sigma^2 = 0 (an exact fit) or NaN (no estimate) no uncertainty can be
// estimated from the residuals, and the covariance, the standard errors of
// the determined parameters and their correlations off the diagonal are NaN
// (not 0). The rank, the singular values and V do not depend on sigma^2.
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
