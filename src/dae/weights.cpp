#include "dae/weights.h"

#include <cmath>

#include "common/onebased.h"
#include "linalg/pairs.h"

namespace vrfb::dae {

void DDAWTS(int NEQ, int IWT, const double* RTOL, const double* ATOL, const double* V,
            double* WT, const double*, const int*) {
  Vec1 rtol(RTOL), atol(ATOL), v(V);
  Vec1 wt(WT);
  double rtoli = rtol(1);
  double atoli = atol(1);
  for (int i = 1; i <= NEQ; ++i) {
    if (IWT != 0) {
      rtoli = rtol(i);
      atoli = atol(i);
    }
    wt(i) = rtoli * std::fabs(v(i)) + atoli;
  }
}

void DINVWT(int NEQ, double* WT, int& IER) {
  Vec1 wt(WT);
  // Check everything before changing anything, so that a bad weight leaves
  // the caller's vector as it was.
  for (int i = 1; i <= NEQ; ++i) {
    if (wt(i) <= 0.0) {
      IER = i;
      return;
    }
  }
  for (int i = 1; i <= NEQ; ++i) wt(i) = 1.0 / wt(i);
  IER = 0;
}

namespace {

// The norm; Fixed > 0 is N known when compiling. The maximum is taken
// without branches and a NaN looked for only when one is there: a NaN entry
// makes the norm NaN (the first NaN entry is returned), so that every
// "norm <= bound" test fails on it. Skipped by the maximum, an all-NaN
// correction would measure 0 and a NaN solution would pass the corrector and
// the error test.
template <int Fixed>
double weightedNorm(int count, const double* V, const double* RWT) {
  const int N = Fixed > 0 ? Fixed : count;
  double vmax = 0.0;
  bool nan = false;
#pragma GCC unroll 8
  for (int i = 0; i < N; ++i) {
    const double a = std::fabs(V[i] * RWT[i]);
    nan = nan || std::isnan(a);
    vmax = a > vmax ? a : vmax;
  }
  if (nan) {
    for (int i = 0; i < N; ++i) {
      const double a = std::fabs(V[i] * RWT[i]);
      if (std::isnan(a)) return a;
    }
  }
  if (vmax <= 0.0) return 0.0;
  // Scaling by the largest entry keeps every square at most 1: no overflow
  // for huge components, and no underflow of the largest one.
  double sum = 0.0;
#pragma GCC unroll 8
  for (int i = 0; i < N; ++i) {
    const double s = (V[i] * RWT[i]) / vmax;
    sum = sum + s * s;
  }
  return vmax * std::sqrt(sum / N);
}

}  // namespace

double DDWNRM(int N, const double* V, const double* RWT, const double*, const int*) {
  return withFixedSize(
      N, [&](auto fixed) { return weightedNorm<decltype(fixed)::value>(N, V, RWT); });
}

}  // namespace vrfb::dae
