#include "estimation/objective.h"

#include <cassert>
#include <cmath>

#include "cell/run_settings.h"
#include "common/onebased.h"
#include "estimation/run_inputs.h"

namespace vrfb::estimation {

std::optional<io::ReadError> ESTIMATE(const double* X, int P, int N, const double* measured,
                                      double& FVAL, cell::SimulationTrace* trace,
                                      double* TABLE1, double* TABLE2) {
  assert(N >= kMinRows && N <= kMaxRows);
  constexpr int kState = cell::kStateSize;
  double local1[kState * kMaxRows];
  double local2[kState * kMaxRows];
  Mat1 y1(TABLE1 != nullptr ? TABLE1 : local1, kState);
  Mat1 y2(TABLE2 != nullptr ? TABLE2 : local2, kState);
  Mat1<const double> m(measured, 2);

  // Output times a stage does not reach keep this 0 and count in full.
  for (int i = 1; i <= N; ++i) {
    y1(7, i) = 0.0;
    y2(7, i) = 0.0;
  }
  FVAL = 0;

  // Without any integrator call (no output times) the code stays 0: a
  // simulation that produced no voltages scores the penalty.
  int IDID = 0;
  if (auto error = REACTION1(P, X, IDID, y1.data(), y2.data(), N, trace)) return error;
  if (IDID <= 0) {
    FVAL = kPenalty;
    return std::nullopt;
  }

  double sum = 0.0;
  for (int i = 1; i <= N; ++i) {
    const double d1 = m(1, i) - y1(7, i);
    const double d2 = m(2, i) - y2(7, i);
    sum = sum + (d1 * d1 + d2 * d2);
  }
  FVAL = sum / (2 * N - 5);
  return std::nullopt;
}

std::optional<io::ReadError> MY_GRAD(double* X, const double* XLOW, const double* XUPP,
                                     double FVAL, int P, int N, const double* measured,
                                     double* GRAD) {
  Vec1 x(X), grad(GRAD);
  Vec1<const double> lo(XLOW), hi(XUPP);
  for (int k = 1; k <= P; ++k) grad(k) = 0.0;

  for (int k = 1; k <= P; ++k) {
    const double h = (hi(k) - lo(k)) * kGradientStep;
    x(k) = x(k) + h;
    if (!std::isnan(FVAL)) {
      double fk = 0.0;
      if (auto error = ESTIMATE(X, P, N, measured, fk)) {
        x(k) = x(k) - h;
        return error;
      }
      grad(k) = (fk - FVAL) / h;
    }
    // Subtracting the same step restores x_k up to the rounding of the
    // addition; the base point of the next variable is this value.
    x(k) = x(k) - h;
  }
  return std::nullopt;
}

}  // namespace vrfb::estimation
