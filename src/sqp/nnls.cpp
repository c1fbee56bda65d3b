#include "sqp/nnls.h"

#include <algorithm>
#include <cmath>

#include "common/onebased.h"
#include "sqp/householder.h"
#include "sqp/kernels.h"

namespace vrfb::sqp {

// Active-set method. The passive set P (x > 0) is index(1..nsetp), the set Z
// of variables held at zero is index(iz1..n). The columns of P are kept
// triangularised in the leading nsetp rows of A by the Householder
// transformations applied so far (to A and b alike), so the least-squares
// problem on P is a triangular solve, and the dual vector of Z is the
// product of the Z columns with the part of b below row nsetp.
void NNLS(double* A, int mda, int m, int n, double* B, double* X, double& rnorm, double* W,
          double* Z, int* INDEX, int& mode) {
  mode = 2;
  if (m <= 0 || n <= 0) return;
  mode = 1;

  Mat1 a(A, mda);
  Vec1 b(B), x(X), w(W), z(Z);
  Vec1 index(INDEX);

  int iter = 0;
  const int itmax = 3 * n;
  for (int i = 1; i <= n; ++i) index(i) = i;
  int iz1 = 1;
  int nsetp = 0;
  int npp1 = 1;
  for (int i = 1; i <= n; ++i) x(i) = 0.0;

  // Removes the passive variable at position jj of index: its column leaves
  // the triangle, and the columns after it are shifted down one place; each
  // shifted column brings one subdiagonal element, which a Givens rotation
  // of two rows of A and b removes again.
  auto remove_passive = [&](int jj) {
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
  };

  // Solves the triangular system of the passive set for z; false when the
  // iteration limit is exceeded.
  auto solve_passive = [&]() {
    DCOPY_(m, B, 1, Z, 1);
    for (int ip = nsetp; ip >= 1; --ip) {
      if (ip < nsetp) DAXPY_(ip, -z(ip + 1), a.at(1, index(ip + 1)), 1, Z, 1);
      z(ip) = z(ip) / a(ip, index(ip));
    }
    ++iter;
    return iter <= itmax;
  };

  for (;;) {
    // Outer loop: stop when every variable is passive or the passive set
    // fills all rows.
    if (iz1 > n || nsetp >= m) break;
    for (int iz = iz1; iz <= n; ++iz) {
      const int j = index(iz);
      w(j) = DDOT_(m - nsetp, a.at(npp1, j), 1, b.at(npp1), 1);
    }

    // Choose the variable of largest positive dual value whose column is
    // numerically independent of the passive columns and whose new
    // unconstrained coefficient would be positive.
    int izmax = 0;
    int jsel = 0;
    double up = 0.0;
    for (;;) {
      double wmax = 0.0;
      for (int iz = iz1; iz <= n; ++iz) {
        const int j = index(iz);
        if (w(j) > wmax) {
          wmax = w(j);
          izmax = iz;
        }
      }
      if (wmax <= 0.0) break;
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
        if (z(npp1) / a(npp1, j) > 0.0) {
          jsel = j;
          break;
        }
      }
      a(npp1, j) = asave;
      w(j) = 0.0;
    }
    if (jsel == 0) break;

    // Move jsel from Z to P and triangularise its column.
    const int j = jsel;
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

    // Inner loop: solve on P; while that solution has non-positive
    // components, step from x towards it as far as feasibility allows and
    // drop the variables that reach zero.
    bool failed = false;
    for (;;) {
      if (!solve_passive()) {
        mode = 3;
        failed = true;
        break;
      }
      double alpha = 1.0;
      int jj = 0;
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
      for (int ip = 1; ip <= nsetp; ++ip) {
        const int l = index(ip);
        x(l) = (1.0 - alpha) * x(l) + alpha * z(ip);
      }
      if (jj == 0) break;

      remove_passive(jj);
      for (;;) {
        if (nsetp <= 0) {
          mode = 3;
          failed = true;
          break;
        }
        int next = 0;
        for (int ip = 1; ip <= nsetp; ++ip) {
          if (x(index(ip)) <= 0.0) {
            next = ip;
            break;
          }
        }
        if (next == 0) break;
        remove_passive(next);
      }
      if (failed) break;
    }
    if (failed) break;
  }

  const int k = std::min(npp1, m);
  rnorm = DNRM2_(m - nsetp, b.at(k), 1);
  if (npp1 > m) {
    for (int i = 1; i <= n; ++i) w(i) = 0.0;
  }
}

}  // namespace vrfb::sqp
