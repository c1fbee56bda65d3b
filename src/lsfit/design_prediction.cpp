/*
 * Predicts a fit's uncertainty with a planned experiment added by placing that experiment's rows
 * under the fitted ones and analysing the stack as one linear problem.
 */
#include "lsfit/design_prediction.h"

#include <cassert>
#include <cmath>
#include <limits>

#include "lsfit/linear_analysis.h"

namespace vrfb::lsfit {

Jacobian stackJacobians(const Jacobian& top, const Jacobian& bottom) {
  assert(top.cols == bottom.cols);
  Jacobian s;
  s.rows = top.rows + bottom.rows;
  s.cols = top.cols;
  s.columns = top.columns;
  s.values.reserve(static_cast<std::size_t>(s.rows) * s.cols);
  // Values are held column by column, so each column takes its top rows and then its bottom ones.
  for (int j = 0; j < s.cols; ++j) {
    for (int i = 0; i < top.rows; ++i) s.values.push_back(top(i, j));
    for (int i = 0; i < bottom.rows; ++i) s.values.push_back(bottom(i, j));
  }
  return s;
}

DesignPrediction predictDesign(const Jacobian& fitted, const Jacobian* planned, double sigma2) {
  const LinearAnalysis a =
      linearAnalysis(planned != nullptr ? stackJacobians(fitted, *planned) : fitted, sigma2);
  DesignPrediction p;
  p.standardErrors = a.standardErrors;
  for (double s : a.singularValues) {
    // Written as a negation so that a NaN also ends in -infinity.
    if (!(s > 0)) {
      p.logDet = -std::numeric_limits<double>::infinity();
      break;
    }
    p.logDet += 2 * std::log(s);
  }
  return p;
}

}  // namespace vrfb::lsfit
