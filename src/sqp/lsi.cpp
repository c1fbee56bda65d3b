#include "sqp/lsi.h"

#include <algorithm>
#include <cmath>

#include "common/onebased.h"
#include "sqp/householder.h"
#include "sqp/kernels.h"
#include "sqp/ldp.h"

namespace vrfb::sqp {

namespace {
// Smallest magnitude accepted for a diagonal element of R.
constexpr double EPMACH = 2.22e-16;
}  // namespace

void LSI(double* E, double* f, double* G, double* h, int le, int me, int lg, int mg, int n,
         double* x, double& xnorm, double* w, int* jw, int& MODE) {
  Mat1 e(E, le);
  Vec1 F(f);
  Mat1 g(G, lg);
  Vec1 H(h);
  Vec1 X(x);

  // E = Q R by Householder transformations of its columns; f becomes Q'f.
  // The column pointer of the applied set is kept inside E when no column
  // follows (the set is then empty).
  for (int i = 1; i <= n; ++i) {
    const int j = std::min(i + 1, n);
    double up = 0.0;
    H12(1, i, i + 1, me, e.at(1, i), 1, up, e.at(1, j), 1, le, n - i);
    H12(2, i, i + 1, me, e.at(1, i), 1, up, f, 1, 1, 1);
  }

  // Rows of G times R^-1 (forward substitution along each row), and the
  // right side shifted by the unconstrained minimiser: the problem becomes
  // min ||z|| subject to (G R^-1) z >= h - G R^-1 Q'f.
  MODE = 5;
  for (int i = 1; i <= mg; ++i) {
    for (int j = 1; j <= n; ++j) {
      if (std::fabs(e(j, j)) < EPMACH) return;
      g(i, j) = (g(i, j) - DDOT_(j - 1, g.at(i, 1), lg, e.at(1, j), 1)) / e(j, j);
    }
    H(i) = H(i) - DDOT_(n, g.at(i, 1), lg, f, 1);
  }

  LDP(G, lg, mg, n, h, x, xnorm, w, jw, MODE);
  if (MODE != 1) return;

  // Back to x: R x = z + Q'f.
  DAXPY_(n, 1.0, f, 1, x, 1);
  for (int i = n; i >= 1; --i) {
    const int j = std::min(i + 1, n);
    X(i) = (X(i) - DDOT_(n - i, e.at(i, j), le, X.at(j), 1)) / e(i, i);
  }

  // The rows of Q'f beyond n are the part of the residual no x can reach.
  const int j = std::min(n + 1, me);
  const double t = DNRM2_(me - n, F.at(j), 1);
  xnorm = std::sqrt(xnorm * xnorm + t * t);
}

}  // namespace vrfb::sqp
