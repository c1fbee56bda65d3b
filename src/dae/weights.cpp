#include "dae/weights.h"

#include <cmath>

#include "common/onebased.h"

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

// The norm of N components, taken one by one.
double weightedNorm(int N, const double* V, const double* RWT) {
  Vec1 v(V), rwt(RWT);
  double vmax = 0.0;
  for (int i = 1; i <= N; ++i) {
    const double a = std::fabs(v(i) * rwt(i));
    if (a > vmax) {
      vmax = a;
    } else if (std::isnan(a)) {
      // A NaN entry makes the norm NaN, so that every "norm <= bound" test
      // fails on it. Skipped by the maximum, an all-NaN correction would
      // measure 0 and a NaN solution would pass the corrector and the
      // error test.
      return a;
    }
  }
  if (vmax <= 0.0) return 0.0;
  // Scaling by the largest entry keeps every square at most 1: no overflow
  // for huge components, and no underflow of the largest one.
  double sum = 0.0;
  for (int i = 1; i <= N; ++i) {
    const double s = (v(i) * rwt(i)) / vmax;
    sum = sum + s * s;
  }
  return vmax * std::sqrt(sum / N);
}

// weightedNorm for N known when compiling: the products are formed once and
// kept, the maximum taken without branches, and a NaN looked for only when
// one is there. The maximum, the NaN returned (the first) and the sum are
// those of the loops above.
template <int N>
double weightedNormFixed(const double* V, const double* RWT) {
  double p[N];
  double a[N];
  bool nan = false;
#pragma GCC unroll 8
  for (int i = 0; i < N; ++i) {
    p[i] = V[i] * RWT[i];
    a[i] = std::fabs(p[i]);
    nan = nan || std::isnan(a[i]);
  }
  if (nan) {
    for (int i = 0; i < N; ++i) {
      if (std::isnan(a[i])) return a[i];
    }
  }
  double vmax = 0.0;
#pragma GCC unroll 8
  for (int i = 0; i < N; ++i) vmax = a[i] > vmax ? a[i] : vmax;
  if (vmax <= 0.0) return 0.0;
  double sum = 0.0;
#pragma GCC unroll 8
  for (int i = 0; i < N; ++i) {
    const double s = p[i] / vmax;
    sum = sum + s * s;
  }
  return vmax * std::sqrt(sum / N);
}

}  // namespace

double DDWNRM(int N, const double* V, const double* RWT, const double*, const int*) {
  switch (N) {
    case 2: return weightedNormFixed<2>(V, RWT);
    case 3: return weightedNormFixed<3>(V, RWT);
    case 4: return weightedNormFixed<4>(V, RWT);
    case 5: return weightedNormFixed<5>(V, RWT);
    case 6: return weightedNormFixed<6>(V, RWT);
    case 7: return weightedNormFixed<7>(V, RWT);
    case 8: return weightedNormFixed<8>(V, RWT);
    default: return weightedNorm(N, V, RWT);
  }
}

}  // namespace vrfb::dae
