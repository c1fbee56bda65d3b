#include "sqp/lsq.h"

#include <cmath>
#include <limits>

#include "common/onebased.h"
#include "sqp/bound.h"
#include "sqp/kernels.h"
#include "sqp/lsei.h"

namespace vrfb::sqp {

namespace {

// Positions in w (1-based) of the pieces LSQ assembles for n unknowns with
// room for mb inequality rows (general rows and every bound).
struct LsqLayout {
  int e;     // E (n x n, leading dimension n)
  int f;     // f (n)
  int c;     // equality rows (NEQC x n, leading dimension NEQC)
  int d;     // their right side (NEQC)
  int g;     // inequality rows (mb x n, leading dimension mb)
  int h;     // their right side (mb)
  int lsei;  // workspace of LSEI
};

LsqLayout layout(int NEQC, int n, int mb) {
  LsqLayout p{};
  p.e = 1;
  p.f = n * n + 1;
  p.c = p.f + n;
  p.d = p.c + NEQC * n;
  p.g = p.d + NEQC;
  p.h = p.g + mb * n;
  p.lsei = p.h + mb;
  return p;
}

}  // namespace

int lsqWorkLength(int NCON, int NEQC, int n) {
  if (NEQC > n) return 0;  // rejected before anything is assembled
  const int mb = NCON - NEQC + 2 * n;
  return layout(NEQC, n, mb).lsei - 1 + lseiWorkLength(NEQC, mb, n, n);
}

namespace {

// E = D^1/2 L' row by row from the packed factor a, and f solving E' f = g
// by forward substitution, negated, so that ||E s - f||^2 = s'Bs + 2 g's +
// const. nc of the n unknowns have factor columns; with nc < n the last one
// is the relaxation variable, weighted by a(nf) directly, with no linear term.
void modelRows(int n, int nc, int nf, Vec1<const double> a, Vec1<const double> G, Mat1<double> e,
               Vec1<double> f) {
  const double zero = 0.0;
  int id = 1;  // position of D(i) in the packed factor
  for (int i = 1; i <= nc; ++i) {
    DCOPY_(n - i + 1, &zero, 0, e.at(i, i), 1);
    const double diag = std::sqrt(a(id));
    e(i, i) = diag;
    for (int k = i + 1; k <= nc; ++k) e(i, k) = diag * a(id + k - i);
    f(i) = (G(i) - DDOT_(i - 1, e.at(1, i), 1, f.data(), 1)) / diag;
    id = id + nc - i + 1;
  }
  if (nc < n) {
    e(n, n) = a(nf);
    DCOPY_(n - 1, &zero, 0, e.at(1, n), 1);
    f(n) = 0.0;
  }
  DSCAL_(n, -1.0, f.data(), 1);
}

// Equality rows C s = -c and general inequality rows G s >= -c from the
// linearised constraints.
void constraintRows(int NCON, int NEQC, int n, Mat1<const double> cjac, Vec1<const double> cval,
                    Mat1<double> c, Vec1<double> d, Mat1<double> gm, Vec1<double> h) {
  const int mi = NCON - NEQC;
  if (NEQC > 0) {
    for (int k = 1; k <= n; ++k) DCOPY_(NEQC, cjac.at(1, k), 1, c.at(1, k), 1);
    for (int j = 1; j <= NEQC; ++j) d(j) = -cval(j);
  }
  if (mi > 0) {
    for (int k = 1; k <= n; ++k) DCOPY_(mi, cjac.at(NEQC + 1, k), 1, gm.at(1, k), 1);
    for (int j = 1; j <= mi; ++j) h(j) = -cval(NEQC + j);
  }
}

// Bound rows behind the mi general inequality rows, lower bounds first; a
// NaN bound gives no row, so the rows stay in variable order and the count
// shrinks. An infinite step bound gives no row either: its row s_i >= -inf
// is void, and its infinite right side would turn the whole least-distance
// problem into NaN. Returns the number of bounds left out.
int boundRows(int mi, int n, int mb, Vec1<const double> XL, Vec1<const double> XU,
              Mat1<double> gm, Vec1<double> h) {
  const double zero = 0.0;
  int row = mi;
  int nancount = 0;
  for (int i = 1; i <= n; ++i) {
    if (std::isfinite(XL(i))) {
      ++row;
      DCOPY_(n, &zero, 0, gm.at(row, 1), mb);
      gm(row, i) = 1.0;
      h(row) = XL(i);
    } else {
      ++nancount;
    }
  }
  for (int i = 1; i <= n; ++i) {
    if (std::isfinite(XU(i))) {
      ++row;
      DCOPY_(n, &zero, 0, gm.at(row, 1), mb);
      gm(row, i) = -1.0;
      h(row) = -XU(i);
    } else {
      ++nancount;
    }
  }
  return nancount;
}

}  // namespace

void LSQ(int NCON, int NEQC, int n, int nf, int LDCON, const double* A, const double* g,
         const double* CJAC, const double* CVAL, const double* xl, const double* xu, double* x,
         double* y, double* w, int* jw, int& MODE) {
  // More equalities than unknowns: LSEI would refuse the problem at once,
  // so nothing is assembled (the assembly alone can exceed the workspace
  // sized for a sound problem); the step is clipped as after any failure.
  if (NEQC > n) {
    MODE = 2;
    BOUND(n, x, xl, xu);
    return;
  }
  const int mi = NCON - NEQC;
  const int mb = mi + 2 * n;
  // Every unknown has a factor column unless this is the relaxed problem,
  // whose last unknown is weighted by the factor array's extra element.
  const int nc = (n * (n + 1) / 2 + 1 == nf) ? n : n - 1;
  const LsqLayout pos = layout(NEQC, n, mb);
  const int ldc = NEQC > 1 ? NEQC : 1;

  Vec1 Y(y);
  Vec1 W(w);
  Mat1 e(W.at(pos.e), n);
  Vec1 f(W.at(pos.f));
  Mat1 c(W.at(pos.c), ldc);
  Vec1 d(W.at(pos.d));
  Mat1 gm(W.at(pos.g), mb);
  Vec1 h(W.at(pos.h));

  modelRows(n, nc, nf, Vec1(A), Vec1(g), e, f);
  constraintRows(NCON, NEQC, n, Mat1(CJAC, LDCON), Vec1(CVAL), c, d, gm, h);
  const int mg = mb - boundRows(mi, n, mb, Vec1(xl), Vec1(xu), gm, h);

  double xnrm = 0.0;
  LSEI(c.data(), d.data(), e.data(), f.data(), gm.data(), h.data(), ldc, NEQC, n, n, mb, mg, n,
       x, xnrm, W.at(pos.lsei), jw, MODE);

  if (MODE == 1) {
    DCOPY_(NCON, W.at(pos.lsei), 1, y, 1);
    if (nc > 0) {
      // Bound multipliers are not passed on.
      const double qnan = std::numeric_limits<double>::quiet_NaN();
      DCOPY_(2 * nc, &qnan, 0, Y.at(NCON + 1), 1);
    }
  }

  // The step is clipped into its bounds even after a failure.
  BOUND(n, x, xl, xu);
}

}  // namespace vrfb::sqp
