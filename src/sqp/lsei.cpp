#include "sqp/lsei.h"

#include <algorithm>
#include <cmath>

#include "common/onebased.h"
#include "sqp/hfti.h"
#include "sqp/householder.h"
#include "sqp/kernels.h"
#include "sqp/lsi.h"

namespace vrfb::sqp {

namespace {

// Smallest magnitude accepted for a diagonal element of the factorised
// equality matrix; its square root is the pseudo-rank tolerance of the
// unconstrained branch.
constexpr double EPMACH = 2.22e-16;

// Positions in w (1-based) for L = n - mc free unknowns. The multipliers
// (mc + mg) come first and the inequality branch's workspace starts behind
// the equality multipliers; the Householder scalars of the factorisation of
// C and the reduced problem lie behind the largest extent of both.
struct LseiLayout {
  int hhscal;  // Householder scalars of the rows of C (mc)
  int e2;      // reduced E (me x L, leading dimension me)
  int f2;      // reduced f (me)
  int g2;      // reduced G (mg x L, leading dimension mg)
  int end;     // last position used
};

LseiLayout layout(int mc, int mg, int me, int n) {
  const int l = n - mc;
  LseiLayout p{};
  const int front = (l + 1) * (mg + 2) + 2 * mg;
  p.hhscal = front + mc + 1;
  p.e2 = front + 2 * mc + 1;
  p.f2 = p.e2 + me * l;
  p.g2 = p.f2 + me;
  p.end = p.g2 + mg * l - 1;
  return p;
}

}  // namespace

int lseiWorkLength(int mc, int mg, int me, int n) {
  if (mc > n) return 0;
  return layout(mc, mg, me, n).end;
}

void LSEI(double* C, double* d, double* E, double* f, double* G, double* h, int lc, int mc,
          int le, int me, int lg, int mg, int n, double* x, double& xnrm, double* w, int* jw,
          int& MODE) {
  MODE = 2;
  if (mc > n) return;
  const int l = n - mc;
  const int mc1 = mc + 1;
  const LseiLayout pos = layout(mc, mg, me, n);

  Mat1 c(C, lc);
  Vec1 D(d);
  Mat1 e(E, le);
  Vec1 F(f);
  Mat1 g(G, lg);
  Vec1 H(h);
  Vec1 X(x);
  Vec1 W(w);
  Vec1 hh(W.at(pos.hhscal));  // hh(i): Householder scalar of row i of C

  // C Q = [Lc 0]: one transformation per row of C, zeroing that row right of
  // the diagonal, applied to the later rows of C and to every row of E and G
  // (the rows are vectors with element stride lc, le, lg and vector stride 1).
  for (int i = 1; i <= mc; ++i) {
    const int j = std::min(i + 1, lc);
    H12(1, i, i + 1, n, c.at(i, 1), lc, hh(i), c.at(j, 1), lc, 1, mc - i);
    H12(2, i, i + 1, n, c.at(i, 1), lc, hh(i), E, le, 1, me);
    H12(2, i, i + 1, n, c.at(i, 1), lc, hh(i), G, lg, 1, mg);
  }

  // The first mc rotated unknowns are fixed by Lc x1 = d.
  MODE = 6;
  for (int i = 1; i <= mc; ++i) {
    if (std::fabs(c(i, i)) < EPMACH) return;
    X(i) = (D(i) - DDOT_(i - 1, c.at(i, 1), lc, x, 1)) / c(i, i);
  }
  MODE = 1;

  const double zero = 0.0;
  DCOPY_(mg, &zero, 0, W.at(mc1), 1);

  if (mc < n) {
    // Reduced problem in the remaining L unknowns: E2 x2 ~ f - E1 x1,
    // G2 x2 >= h - G1 x1.
    Mat1 e2(W.at(pos.e2), me);
    Vec1 f2(W.at(pos.f2));
    Mat1 g2(W.at(pos.g2), std::max(mg, 1));
    for (int i = 1; i <= me; ++i) f2(i) = F(i) - DDOT_(mc, e.at(i, 1), le, x, 1);
    for (int j = 1; j <= l; ++j) DCOPY_(me, e.at(1, mc + j), 1, e2.at(1, j), 1);
    for (int j = 1; j <= l; ++j) DCOPY_(mg, g.at(1, mc + j), 1, g2.at(1, j), 1);

    if (mg == 0) {
      // No inequalities: minimal-length least squares; a rank defect of the
      // reduced matrix is reported, its solution is kept.
      MODE = 7;
      const int k = std::max(le, n);
      const double tau = std::sqrt(EPMACH);
      int krank = 0;
      HFTI(e2.data(), me, me, l, f2.data(), k, 1, tau, krank, &xnrm, W.at(1), W.at(l + 1), jw);
      DCOPY_(l, f2.data(), 1, X.at(mc1), 1);
      if (krank != l) return;
      MODE = 1;
    } else {
      for (int i = 1; i <= mg; ++i) H(i) = H(i) - DDOT_(mc, g.at(i, 1), lg, x, 1);
      LSI(e2.data(), f2.data(), g2.data(), h, me, me, mg, mg, l, X.at(mc1), xnrm, W.at(mc1), jw,
          MODE);
      if (mc == 0) return;  // nothing to rotate back, multipliers are LSI's
      const double t = DNRM2_(mc, x, 1);
      xnrm = std::sqrt(xnrm * xnrm + t * t);
      if (MODE != 1) return;
    }
  }

  // Multipliers of the equalities from the stationarity condition in the
  // rotated coordinates: with the residual r = E x - f, Lc' u = E' r - G' v.
  for (int i = 1; i <= me; ++i) F(i) = DDOT_(n, e.at(i, 1), le, x, 1) - F(i);
  for (int i = 1; i <= mc; ++i) {
    D(i) = DDOT_(me, e.at(1, i), 1, f, 1) - DDOT_(mg, g.at(1, i), 1, W.at(mc1), 1);
  }
  for (int i = mc; i >= 1; --i) H12(2, i, i + 1, n, c.at(i, 1), lc, hh(i), x, 1, 1, 1);
  for (int i = mc; i >= 1; --i) {
    const int j = std::min(i + 1, mc);
    W(i) = (D(i) - DDOT_(mc - i, c.at(j, i), 1, W.at(j), 1)) / c(i, i);
  }
}

}  // namespace vrfb::sqp
