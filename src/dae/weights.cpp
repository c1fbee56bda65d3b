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

namespace {

// The inversion; Fixed > 0 is NEQ known when compiling. Every weight is
// tested before any is changed, so that a bad weight leaves the caller's
// vector as it was; the test is made without branches (a NaN passes it, as
// the test w <= 0 says), and only a failed one looks for the first bad
// index.
template <int Fixed>
void invertWeights(int count, double* WT, int& IER) {
  const int NEQ = Fixed > 0 ? Fixed : count;
  bool bad = false;
#pragma GCC unroll 8
  for (int i = 0; i < NEQ; ++i) bad = bad | (WT[i] <= 0.0);
  if (bad) {
    for (int i = 0; i < NEQ; ++i) {
      if (WT[i] <= 0.0) {
        IER = i + 1;
        return;
      }
    }
  }
  int i = 0;
#pragma GCC unroll 4
  for (; i + 1 < NEQ; i += 2) storePair(WT + i, splat(1.0) / loadPair(WT + i));
  if (i < NEQ) WT[i] = 1.0 / WT[i];
  IER = 0;
}

}  // namespace

void DINVWT(int NEQ, double* WT, int& IER) {
  withFixedSize(NEQ, [&](auto fixed) { invertWeights<decltype(fixed)::value>(NEQ, WT, IER); });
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
