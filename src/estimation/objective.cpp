#include "estimation/objective.h"

#include <cassert>
#include <cmath>

#include "common/onebased.h"

namespace vrfb::estimation {

void ESTIMATE(const double* X, int P, int N, const double* measured, double& FVAL,
              const RunDescription& run, cell::SimulationTrace* trace, double* TABLE1,
              double* TABLE2) {
  assert(N >= kMinRows && N <= kMaxRows);
  constexpr int kState = cell::kStateSize;
  double local1[kState * kMaxRows];
  double local2[kState * kMaxRows];
  Mat1 y1(TABLE1 != nullptr ? TABLE1 : local1, kState);
  Mat1 y2(TABLE2 != nullptr ? TABLE2 : local2, kState);
  Mat1<const double> m(measured, 2);

  // Output times a stage does not reach keep this 0 and count in full.
  for (int i = 1; i <= N; ++i) {
    y1(cell::kVoltage, i) = 0.0;
    y2(cell::kVoltage, i) = 0.0;
  }
  FVAL = 0;

  // Without any integrator call (no output times) the code stays 0: a
  // simulation that produced no voltages scores the penalty.
  int IDID = 0;
  cell::REACTION1(P, X, IDID, y1.data(), y2.data(), N, run.simulation, trace);
  if (IDID <= 0) {
    FVAL = kPenalty;
    return;
  }

  double sum = 0.0;
  for (int i = 1; i <= N; ++i) {
    const double d1 = m(1, i) - y1(cell::kVoltage, i);
    const double d2 = m(2, i) - y2(cell::kVoltage, i);
    sum = sum + (d1 * d1 + d2 * d2);
  }
  FVAL = sum / (2 * N - kParameters);
}

void gradientPoints(double* X, const double* XLOW, const double* XUPP, int P,
                    GradientPoints& points) {
  assert(P == kParameters);
  Vec1 x(X);
  Vec1<const double> lo(XLOW), hi(XUPP);
  for (int k = 1; k <= P; ++k) {
    const double h = (hi(k) - lo(k)) * kGradientStep;
    points.h[k - 1] = h;
    x(k) = x(k) + h;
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
  if (std::isnan(FVAL)) return;
  for (int k = 1; k <= P; ++k) {
    double fk = 0.0;
    ESTIMATE(points.x[k - 1], P, N, measured, fk, run);
    grad(k) = (fk - FVAL) / points.h[k - 1];
  }
}

}  // namespace vrfb::estimation
