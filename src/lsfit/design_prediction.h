// predictDesign: what one more experiment would tell, before it is made.
// At a fitted point, with J [M x P] the residual Jacobian of the
// experiments fitted and C [Mc x P] that of a planned one (simulated at the
// fit, its rows weighted as they would be fitted), the linear statistics of
// the fit with the planned experiment added are those of the stacked
// Jacobian (J over C) with the fit's noise variance sigma^2:
//
//   A = J^T J + C^T C
//   standard errors  se_k = sqrt(sigma^2 (A^-1)_kk), from linearAnalysis of
//                    the stack (so the same rank rule and the same +infinity
//                    for an undetermined x_k as the fit's uncertainty)
//   log det          ln det A = 2 sum_j ln s_j over the stack's singular
//                    values: the D-optimal criterion (larger: the planned
//                    experiment shrinks the joint confidence region more);
//                    -infinity when A is singular
//
// Without a planned experiment (null) the prediction is the fit's own
// uncertainty: linearAnalysis(J, sigma^2)'s standard errors.
#pragma once

#include <vector>

#include "lsfit/jacobian.h"

namespace vrfb::lsfit {

struct DesignPrediction {
  std::vector<double> standardErrors;  // [P] of x_k (the relative standard error of D_k)
  double logDet = 0;                   // ln det(J^T J + C^T C)
};

// J and C have the same columns (C null: none planned).
DesignPrediction predictDesign(const Jacobian& fitted, const Jacobian* planned, double sigma2);

// The rows of `bottom` under those of `top` (the same columns).
Jacobian stackJacobians(const Jacobian& top, const Jacobian& bottom);

}  // namespace vrfb::lsfit
