#include "dae/interpolate.h"

#include <cassert>

#include "common/onebased.h"
#include "linalg/pairs.h"

namespace vrfb::dae {

namespace {

// Columns of a history whose coefficients are kept on the stack: the
// integrator's orders (at most 5) use at most 6.
constexpr int kStackColumns = 16;

// The interpolation; Fixed > 0 is NEQ known when compiling, so that the
// loop over the components needs no control.
template <int Fixed>
void interpolateFrom(double X, double XOUT, double* YOUT, double* YPOUT, int count, int LDPHI,
                     int KOLD, const double* PHI, const double* PSI) {
  const int NEQ = Fixed > 0 ? Fixed : count;
  Vec1 yout(YOUT), ypout(YPOUT);
  Vec1 psi(PSI);
  Mat1 phi(PHI, LDPHI);
  const double temp1 = XOUT - X;
  // Newton form of the interpolant through the last KOLD+1 points: C is the
  // product of the node factors, D its derivative, both built term by term.
  double c = 1.0;
  double d = 0.0;
  double gamma = temp1 / psi(1);
  assert(KOLD + 1 <= kStackColumns);
  // The coefficients of every column first, then each component summed
  // over the columns in a register (two components at a time): the same
  // operations in the same order for each component as column after
  // column, with one store each.
  double cs[kStackColumns + 1];
  double ds[kStackColumns + 1];
  for (int j = 2; j <= KOLD + 1; ++j) {
    d = d * gamma + c / psi(j - 1);
    c = c * gamma;
    gamma = (temp1 + psi(j - 1)) / psi(j);
    cs[j] = c;
    ds[j] = d;
  }
  int i = 1;
#pragma GCC unroll 8
  for (; i + 1 <= NEQ; i += 2) {
    Pair yi = loadPair(phi.at(i, 1));
    Pair ypi = splat(0.0);
#pragma GCC unroll 8
    for (int j = 2; j <= KOLD + 1; ++j) {
      const Pair p = loadPair(phi.at(i, j));
      yi = yi + splat(cs[j]) * p;
      ypi = ypi + splat(ds[j]) * p;
    }
    storePair(yout.at(i), yi);
    storePair(ypout.at(i), ypi);
  }
  for (; i <= NEQ; ++i) {
    double yi = phi(i, 1);
    double ypi = 0.0;
    for (int j = 2; j <= KOLD + 1; ++j) {
      yi = yi + cs[j] * phi(i, j);
      ypi = ypi + ds[j] * phi(i, j);
    }
    yout(i) = yi;
    ypout(i) = ypi;
  }
}

}  // namespace

void DDATRP(double X, double XOUT, double* YOUT, double* YPOUT, int NEQ, int LDPHI, int KOLD,
            const double* PHI, const double* PSI) {
  withFixedSize(NEQ, [&](auto fixed) {
    interpolateFrom<decltype(fixed)::value>(X, XOUT, YOUT, YPOUT, NEQ, LDPHI, KOLD, PHI, PSI);
  });
}

}  // namespace vrfb::dae
