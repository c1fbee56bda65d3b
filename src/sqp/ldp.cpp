#include "sqp/ldp.h"

#include "common/onebased.h"
#include "sqp/kernels.h"
#include "sqp/nnls.h"

namespace vrfb::sqp {

// Dual method: with E = [G h]' ((n+1) x m) and f = (0, ..., 0, 1), the
// non-negative least-squares solution y of E*y ~= f has residual
// r = E*y - f, and x = -r(1..n)/r(n+1) solves the least-distance problem;
// since r(n+1) = h'y - 1, that is x = G'y/(1 - h'y). A zero residual means
// f lies in the cone of the columns, i.e. the constraints are incompatible.
void LDP(const double* G, int ldg, int m, int n, const double* H, double* X, double& xnorm,
         double* W, int* index, int& mode) {
  mode = 2;
  if (n <= 0) return;
  mode = 1;
  Mat1 g(G, ldg);
  Vec1 h(H);
  Vec1 x(X), w(W);
  for (int i = 1; i <= n; ++i) x(i) = 0.0;
  xnorm = 0.0;
  if (m == 0) return;

  // Work layout: E ((n+1) x m), f (n+1), z (n+1), y (m), dual (m).
  const int np1 = n + 1;
  int iw = 0;
  for (int j = 1; j <= m; ++j) {
    for (int i = 1; i <= n; ++i) w(++iw) = g(j, i);
    w(++iw) = h(j);
  }
  const int jf = iw + 1;
  for (int i = 1; i <= n; ++i) w(++iw) = 0.0;
  w(++iw) = 1.0;
  const int jz = iw + 1;
  iw += np1;
  const int jy = iw + 1;
  iw += m;
  const int jdual = iw + 1;

  double rnorm = 0.0;
  NNLS(w.at(1), np1, np1, m, w.at(jf), w.at(jy), rnorm, w.at(jdual), w.at(jz), index, mode);
  if (mode != 1) return;

  mode = 4;
  if (rnorm <= 0.0) return;
  double fac = 1.0 - DDOT_(m, H, 1, w.at(jy), 1);
  if ((1.0 + fac) - 1.0 <= 0.0) return;

  mode = 1;
  fac = 1.0 / fac;
  for (int i = 1; i <= n; ++i) x(i) = fac * DDOT_(m, g.at(1, i), 1, w.at(jy), 1);
  xnorm = DNRM2_(n, X, 1);
  DCOPY_(m, w.at(jy), 1, W, 1);
  DSCAL_(m, fac, W, 1);
}

}  // namespace vrfb::sqp
