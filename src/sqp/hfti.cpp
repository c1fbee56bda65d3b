#include "sqp/hfti.h"

#include <algorithm>
#include <cmath>

#include "common/onebased.h"
#include "sqp/householder.h"
#include "sqp/kernels.h"

namespace vrfb::sqp {

namespace {
// Downdated column norms are trusted while the largest of them still adds
// to the last recomputed maximum at this relative weight.
constexpr double DOWNDATE_FACTOR = 0.001;
}  // namespace

// Householder QR with column pivoting: at step j the column of largest
// remaining norm (rows j..m) is brought to position j and reduced. The
// squared norms are downdated by the square of the row just eliminated; the
// subtraction loses accuracy as the norms shrink, so they are recomputed
// once the largest downdated value is negligible against the last
// recomputed maximum. After the pseudo-rank k is fixed, the trailing
// columns are folded into the leading k x k triangle by Householder
// transformations from the right, which gives the minimal-length solution.
namespace {

// Householder triangularisation of the first ldiag columns with column
// pivoting: step j brings the column of largest remaining norm (its squared
// norm below row j-1 is kept in h and downdated, recomputed when the
// downdate has lost its digits) to position j (ip(j) records it) and
// applies the transformation to the later columns and to B. h(j) then
// holds the Householder scalar of column j.
void pivotedTriangularisation(Mat1<double> a, int m, int n, int ldiag, double* B, int mdb,
                              int nb, Vec1<double> h, Vec1<int> ip) {
  const int mda = a.ld();
  double hmax = 0.0;
  for (int j = 1; j <= ldiag; ++j) {
    int lmax = j;
    bool recompute = (j == 1);
    if (j > 1) {
      for (int l = j; l <= n; ++l) {
        const double t = a(j - 1, l);
        h(l) = h(l) - t * t;
        if (h(l) > h(lmax)) lmax = l;
      }
      recompute = !((hmax + DOWNDATE_FACTOR * h(lmax)) - hmax > 0.0);
    }
    if (recompute) {
      lmax = j;
      for (int l = j; l <= n; ++l) {
        double s = 0.0;
        for (int i = j; i <= m; ++i) s = s + a(i, l) * a(i, l);
        h(l) = s;
        if (h(l) > h(lmax)) lmax = l;
      }
      hmax = h(lmax);
    }

    ip(j) = lmax;
    if (lmax != j) {
      for (int i = 1; i <= m; ++i) std::swap(a(i, j), a(i, lmax));
      h(lmax) = h(j);
    }
    H12(1, j, j + 1, m, a.at(1, j), 1, h(j), j < n ? a.at(1, j + 1) : nullptr, 1, mda, n - j);
    H12(2, j, j + 1, m, a.at(1, j), 1, h(j), B, 1, mdb, nb);
  }
}

// The pseudo-rank: the number of leading diagonal elements of the
// triangle above tau in magnitude.
int pseudoRank(Mat1<double> a, int ldiag, double tau) {
  for (int j = 1; j <= ldiag; ++j) {
    if (std::fabs(a(j, j)) <= tau) return j - 1;
  }
  return ldiag;
}

// The minimal-length solutions from the triangle of rank k: row
// transformations (elements along row i, stride mda) zero A(i, k+1..n)
// when k < n, then each right side is solved, transformed back and
// unpermuted.
void minimalLengthSolutions(Mat1<double> a, int n, int k, int ldiag, Mat1<double> b, int nb,
                            Vec1<double> g, Vec1<int> ip) {
  const int mda = a.ld();
  const int mdb = b.ld();
  if (k < n) {
    for (int i = k; i >= 1; --i) {
      H12(1, i, k + 1, n, a.at(i, 1), mda, g(i), a.data(), mda, 1, i - 1);
    }
  }

  for (int jb = 1; jb <= nb; ++jb) {
    for (int i = k; i >= 1; --i) {
      double sm = 0.0;
      for (int l = i + 1; l <= k; ++l) sm = sm + a(i, l) * b(l, jb);
      b(i, jb) = (b(i, jb) - sm) / a(i, i);
    }
    if (k < n) {
      for (int i = k + 1; i <= n; ++i) b(i, jb) = 0.0;
      for (int i = 1; i <= k; ++i)
        H12(2, i, k + 1, n, a.at(i, 1), mda, g(i), b.at(1, jb), 1, mdb, 1);
    }
    for (int j = ldiag; j >= 1; --j) {
      const int l = ip(j);
      if (l != j) std::swap(b(l, jb), b(j, jb));
    }
  }
}

}  // namespace

void HFTI(double* A, int mda, int m, int n, double* B, int mdb, int nb, double tau,
          int& krank, double* RNORM, double* H, double* G, int* IP) {
  Mat1 a(A, mda), b(B, mdb);
  Vec1 rnorm(RNORM);

  const int ldiag = std::min(m, n);
  if (ldiag <= 0) {
    krank = 0;
    return;
  }
  pivotedTriangularisation(a, m, n, ldiag, B, mdb, nb, Vec1(H), Vec1(IP));
  const int k = pseudoRank(a, ldiag, tau);
  for (int jb = 1; jb <= nb; ++jb) rnorm(jb) = DNRM2_(m - k, b.at(k + 1, jb), 1);

  if (k == 0) {
    for (int jb = 1; jb <= nb; ++jb)
      for (int i = 1; i <= n; ++i) b(i, jb) = 0.0;
    krank = 0;
    return;
  }
  minimalLengthSolutions(a, n, k, ldiag, b, nb, Vec1(G), Vec1(IP));
  krank = k;
}

}  // namespace vrfb::sqp
