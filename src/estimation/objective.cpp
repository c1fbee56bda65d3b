/*
 * Scores a point by one simulation compared with the measurements, and builds the
 * forward-difference gradient from such scores. The gradient first forms all its shifted points,
 * then scores them one by one and divides each change in the objective by the step used for that
 * point. Nothing is kept between calls.
 */
#include "estimation/objective.h"

#include <cassert>
#include <cmath>

#include "common/onebased.h"
#include "estimation/simulation_rows.h"

namespace vrfb::estimation {

void ESTIMATE(const double* X, int P, int N, const double* measured, double& FVAL,
              const RunDescription& run, cell::SimulationTrace* trace, double* TABLE1,
              double* TABLE2) {
  // The array rows has 2 * kMaxRows entries, one for each stage and output time, so N must not
  // exceed kMaxRows.
  assert(N >= kMinRows && N <= kMaxRows);
  SimulationRecord local;  // what the caller does not ask for
  RowComparison rows[2 * kMaxRows];
  FVAL = simulateAndCompare(X, P, N, measured, run, trace != nullptr ? *trace : local.trace,
                            TABLE1 != nullptr ? TABLE1 : local.table1,
                            TABLE2 != nullptr ? TABLE2 : local.table2, rows);
}

void gradientPoints(double* X, const double* XLOW, const double* XUPP, int P,
                    GradientPoints& points) {
  assert(P == kParameters);
  Vec1 x(X);
  Vec1<const double> lo(XLOW), hi(XUPP);
  for (int k = 1; k <= P; ++k) {
    // The step depends on the width of the bounds, not on x: bounds 10 and 30 give 20 * 1.0e-4 =
    // 0.002.
    const double h = (hi(k) - lo(k)) * kGradientStep;
    points.h[k - 1] = h;
    x(k) = x(k) + h;
    // The whole vector is copied, so a point no longer depends on X and the points can be
    // simulated in any order.
    for (int j = 1; j <= P; ++j) points.x[k - 1][j - 1] = x(j);
    // Subtracting the same step restores x_k up to the rounding of the
    // addition; the base point of the next variable is this value.
    x(k) = x(k) - h;
  }
}

void MY_GRAD(double* X, const double* XLOW, const double* XUPP, double FVAL, int P, int N,
             const double* measured, double* GRAD, const RunDescription& run) {
  Vec1 grad(GRAD);
  GradientPoints points;
  gradientPoints(X, XLOW, XUPP, P, points);
  for (int k = 1; k <= P; ++k) grad(k) = 0.0;
  // This return comes after gradientPoints, so X has been moved and restored, with its rounding,
  // even when nothing is simulated.
  if (std::isnan(FVAL)) return;
  for (int k = 1; k <= P; ++k) {
    double fk = 0.0;
    ESTIMATE(points.x[k - 1], P, N, measured, fk, run);
    grad(k) = (fk - FVAL) / points.h[k - 1];
  }
}

}  // namespace vrfb::estimation
