/*
 * One singular value decomposition of the Jacobian feeds every statistic here. The rank is cut
 * first: the covariance sums over the directions before the cut, the determined flags test those
 * after it, and standard errors and correlations read both.
 */
#include "lsfit/linear_analysis.h"

#include <cmath>
#include <limits>

#include <Eigen/Dense>

namespace vrfb::lsfit {

LinearAnalysis linearAnalysis(const Jacobian& J, double sigma2) {
  const int n = J.cols;
  LinearAnalysis a;
  a.n = n;
  Eigen::Map<const Eigen::MatrixXd> jac(J.values.data(), J.rows, n);
  // Two-sided Jacobi rotations: accurate small singular values, which is
  // what the weak directions are made of.
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(jac, Eigen::ComputeThinV);
  // Needs J.rows >= n: the thin decomposition yields min(rows, n) values, and n are copied below.
  const Eigen::VectorXd s = svd.singularValues();
  const Eigen::MatrixXd V = svd.matrixV();
  a.singularValues.assign(s.data(), s.data() + n);
  a.V.assign(V.data(), V.data() + static_cast<std::size_t>(n) * n);

  const double largest = n > 0 ? s(0) : 0.0;
  a.rank = 0;
  for (int j = 0; j < n; ++j) {
    // Values descend, so those counted are the first a.rank; singular values 1e3, 1, 1e-6 give
    // threshold 1e-5 and rank 2.
    if (largest > 0 && s(j) >= kRankTolerance * largest) ++a.rank;
  }

  Eigen::MatrixXd C = Eigen::MatrixXd::Zero(n, n);
  if (sigma2 > 0) {
    for (int j = 0; j < a.rank; ++j) {
      C += (sigma2 / (s(j) * s(j))) * V.col(j) * V.col(j).transpose();
    }
  } else {
    // An exact fit (0) or no estimate (NaN): no uncertainty to scale.
    C.setConstant(std::numeric_limits<double>::quiet_NaN());
  }
  a.covariance.assign(C.data(), C.data() + static_cast<std::size_t>(n) * n);

  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<bool> determined(n, true);
  for (int k = 0; k < n; ++k) {
    for (int j = a.rank; j < n; ++j) {
      if (std::fabs(V(k, j)) > kUndeterminedComponent) determined[k] = false;
    }
    // C(k, k) lacks the dropped directions, so for an undetermined parameter it would look
    // deceptively small.
    a.standardErrors.push_back(determined[k] ? std::sqrt(C(k, k)) : inf);
  }
  a.correlation.assign(static_cast<std::size_t>(n) * n, nan);
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < n; ++k) {
      if (!determined[j] || !determined[k]) continue;
      const double d = std::sqrt(C(j, j) * C(k, k));
      // A NaN d also fails d > 0, while the diagonal stays 1.
      a.correlation[static_cast<std::size_t>(k) * n + j] =
          j == k ? 1.0 : (d > 0 ? C(j, k) / d : nan);
    }
  }
  return a;
}

}  // namespace vrfb::lsfit
