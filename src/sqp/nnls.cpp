#include "sqp/nnls.h"

#include <algorithm>
#include <cmath>

#include "common/onebased.h"
#include "sqp/householder.h"
#include "sqp/kernels.h"

namespace vrfb::sqp {

namespace {

// Active-set method. The passive set P (x > 0) is index(1..nsetp), the set Z
// of variables held at zero is index(iz1..n). The columns of P are kept
// triangularised in the leading nsetp rows of A by the Householder
// transformations applied so far (to A and b alike), so the least-squares
// problem on P is a triangular solve, and the dual vector of Z is the
// product of the Z columns with the part of b below row nsetp.
class ActiveSet {
 public:
  ActiveSet(double* A, int mda, int m, int n, double* B, double* X, double* W, double* Z,
            int* INDEX)
      : A(A), B(B), Z(Z), mda(mda), m(m), n(n), itmax(3 * n), a(A, mda), b(B), x(X), w(W),
        z(Z), index(INDEX) {
    for (int i = 1; i <= n; ++i) index(i) = i;
    for (int i = 1; i <= n; ++i) x(i) = 0.0;
  }

  // The outer loop: one variable joins P per pass. Returns the mode.
  int solve() {
    // Stop when every variable is passive or the passive set fills all rows.
    while (iz1 <= n && nsetp < m) {
      dualVector();
      int izmax = 0;
      double up = 0.0;
      const int j = selectVariable(izmax, up);
      if (j == 0) break;
      moveToPassive(j, izmax, up);
      if (!solveOnPassiveSet()) return 3;
    }
    return 1;
  }

  // Norm of the final residual; the dual vector is 0 when P fills all rows.
  double finish() {
    const int k = std::min(npp1, m);
    const double rnorm = DNRM2_(m - nsetp, b.at(k), 1);
    if (npp1 > m) {
      for (int i = 1; i <= n; ++i) w(i) = 0.0;
    }
    return rnorm;
  }

 private:
  void dualVector();
  int selectVariable(int& izmax, double& up);
  void moveToPassive(int j, int izmax, double up);
  bool solveOnPassiveSet();
  bool solvePassive();
  double stepTowardsSolution(int& jj);
  bool dropNonPositive();
  void removePassive(int jj);

  double* const A;
  double* const B;
  double* const Z;
  const int mda, m, n;
  const int itmax;  // solves of the passive system allowed
  Mat1<double> a;
  Vec1<double> b, x, w, z;
  Vec1<int> index;
  int iter = 0;   // solves of the passive system so far
  int iz1 = 1;    // first position of Z in index
  int nsetp = 0;  // size of P
  int npp1 = 1;   // nsetp + 1, the row the next passive column triangularises
};

// Dual vector w of the variables in Z.
void ActiveSet::dualVector() {
  for (int iz = iz1; iz <= n; ++iz) {
    const int j = index(iz);
    w(j) = DDOT_(m - nsetp, a.at(npp1, j), 1, b.at(npp1), 1);
  }
}

// Chooses the variable of largest positive dual value whose column is
// numerically independent of the passive columns and whose new
// unconstrained coefficient would be positive. Returns it (0: none), its
// position in izmax and its Householder transformation in column j of A and
// up; Z then holds the transformed b.
int ActiveSet::selectVariable(int& izmax, double& up) {
  for (;;) {
    double wmax = 0.0;
    for (int iz = iz1; iz <= n; ++iz) {
      const int j = index(iz);
      if (w(j) > wmax) {
        wmax = w(j);
        izmax = iz;
      }
    }
    if (wmax <= 0.0) return 0;
    const int j = index(izmax);
    const double asave = a(npp1, j);
    H12(1, npp1, npp1 + 1, m, a.at(1, j), 1, up, nullptr, 1, 1, 0);
    const double unorm = DNRM2_(nsetp, a.at(1, j), 1);
    const double t = 0.01 * std::fabs(a(npp1, j));
    // The new diagonal must not vanish against the part of the column
    // that lies in the span of the passive columns: the test is made on
    // the rounded sum, which is what decides numerical independence.
    if ((unorm + t) - unorm > 0.0) {
      DCOPY_(m, B, 1, Z, 1);
      H12(2, npp1, npp1 + 1, m, a.at(1, j), 1, up, Z, 1, 1, 1);
      if (z(npp1) / a(npp1, j) > 0.0) return j;
    }
    a(npp1, j) = asave;
    w(j) = 0.0;
  }
}

// Moves variable j (position izmax of index) from Z to P and
// triangularises its column: the transformation goes to b and to the
// columns still in Z.
void ActiveSet::moveToPassive(int j, int izmax, double up) {
  DCOPY_(m, Z, 1, B, 1);
  index(izmax) = index(iz1);
  index(iz1) = j;
  ++iz1;
  nsetp = npp1;
  ++npp1;
  for (int jz = iz1; jz <= n; ++jz) {
    const int jj = index(jz);
    H12(2, nsetp, npp1, m, a.at(1, j), 1, up, a.at(1, jj), 1, mda, 1);
  }
  const int row0 = std::min(npp1, mda);
  for (int l = 0; l < m - nsetp; ++l) a(row0 + l, j) = 0.0;
  w(j) = 0.0;
}

// The inner loop: solve on P; while that solution has non-positive
// components, step from x towards it as far as feasibility allows and drop
// the variables that reach zero. False when the iteration limit is exceeded
// or P empties.
bool ActiveSet::solveOnPassiveSet() {
  for (;;) {
    if (!solvePassive()) return false;
    int jj = 0;
    const double alpha = stepTowardsSolution(jj);
    for (int ip = 1; ip <= nsetp; ++ip) {
      const int l = index(ip);
      x(l) = (1.0 - alpha) * x(l) + alpha * z(ip);
    }
    if (jj == 0) return true;
    removePassive(jj);
    if (!dropNonPositive()) return false;
  }
}

// Solves the triangular system of the passive set for z; false when the
// iteration limit is exceeded.
bool ActiveSet::solvePassive() {
  DCOPY_(m, B, 1, Z, 1);
  for (int ip = nsetp; ip >= 1; --ip) {
    if (ip < nsetp) DAXPY_(ip, -z(ip + 1), a.at(1, index(ip + 1)), 1, Z, 1);
    z(ip) = z(ip) / a(ip, index(ip));
  }
  ++iter;
  return iter <= itmax;
}

// The largest step factor alpha in [0, 1] from x towards z that keeps x
// non-negative, and in jj the position of the passive variable that limits
// it (0: the whole step is feasible).
double ActiveSet::stepTowardsSolution(int& jj) {
  double alpha = 1.0;
  jj = 0;
  for (int ip = 1; ip <= nsetp; ++ip) {
    if (z(ip) <= 0.0) {
      const int l = index(ip);
      const double t = -x(l) / (z(ip) - x(l));
      if (alpha >= t) {
        alpha = t;
        jj = ip;
      }
    }
  }
  return alpha;
}

// Removes every further passive variable that is no longer positive; false
// when P empties.
bool ActiveSet::dropNonPositive() {
  for (;;) {
    if (nsetp <= 0) return false;
    int next = 0;
    for (int ip = 1; ip <= nsetp; ++ip) {
      if (x(index(ip)) <= 0.0) {
        next = ip;
        break;
      }
    }
    if (next == 0) return true;
    removePassive(next);
  }
}

// Removes the passive variable at position jj of index: its column leaves
// the triangle, and the columns after it are shifted down one place; each
// shifted column brings one subdiagonal element, which a Givens rotation
// of two rows of A and b removes again.
void ActiveSet::removePassive(int jj) {
  const int i = index(jj);
  x(i) = 0.0;
  for (int j = jj + 1; j <= nsetp; ++j) {
    const int ii = index(j);
    index(j - 1) = ii;
    double cc = 0.0, ss = 0.0;
    DSROTG(a(j - 1, ii), a(j, ii), cc, ss);
    const double r = a(j - 1, ii);
    DSROT(n, a.at(j - 1, 1), mda, a.at(j, 1), mda, cc, ss);
    a(j - 1, ii) = r;
    a(j, ii) = 0.0;
    DSROT(1, b.at(j - 1), 1, b.at(j), 1, cc, ss);
  }
  npp1 = nsetp;
  nsetp = nsetp - 1;
  iz1 = iz1 - 1;
  index(iz1) = i;
}

}  // namespace

void NNLS(double* A, int mda, int m, int n, double* B, double* X, double& rnorm, double* W,
          double* Z, int* INDEX, int& mode) {
  mode = 2;
  if (m <= 0 || n <= 0) return;
  ActiveSet set(A, mda, m, n, B, X, W, Z, INDEX);
  mode = set.solve();
  rnorm = set.finish();
}

}  // namespace vrfb::sqp
