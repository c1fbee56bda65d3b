#include "sqp/ldl.h"

#include "common/onebased.h"

namespace vrfb::sqp {

// Rank-one modification of L*D*L' without refactorising. The update
// runs through the columns once, keeping the running scalar t = 1/sigma +
// sum z'(L D)^-1 z so far; each column is updated either directly or, when
// D grows by more than a factor 4, in the form that recomputes L from the old
// column so that cancellation in the new L stays bounded.
//
// For sigma < 0 the t values are prepared backwards in w first: the forward
// solve L*w = z gives the final t, which must be negative for a positive
// definite result; if it is not, t is replaced by a tiny negative value so
// that the new D stays positive (the modification is then damped instead of
// making the matrix indefinite).
void LDL(int n, double* A, double* Z, double sigma, double* W) {
  if (sigma == 0.0) return;
  Vec1 a(A), z(Z), w(W);
  int ij = 1;
  double t = 1.0 / sigma;

  if (sigma < 0.0) {
    for (int i = 1; i <= n; ++i) w(i) = z(i);
    for (int i = 1; i <= n; ++i) {
      const double v = w(i);
      t = t + v * v / a(ij);
      for (int j = i + 1; j <= n; ++j) {
        ++ij;
        w(j) = w(j) - v * a(ij);
      }
      ++ij;
    }
    if (t >= 0.0) t = 2.22e-16 / sigma;
    for (int i = 1; i <= n; ++i) {
      const int j = n + 1 - i;
      ij = ij - i;  // position of D(j)
      const double u = w(j);
      w(j) = t;
      t = t - u * u / a(ij);
    }
  }

  for (int i = 1; i <= n; ++i) {
    const double v = z(i);
    const double delta = v / a(ij);
    const double tp = sigma < 0.0 ? w(i) : t + delta * v;
    const double alpha = tp / t;
    a(ij) = alpha * a(ij);
    if (i == n) return;
    const double beta = delta / tp;
    if (alpha > 4.0) {
      const double gamma = t / tp;
      for (int j = i + 1; j <= n; ++j) {
        ++ij;
        const double u = a(ij);
        a(ij) = gamma * u + beta * z(j);
        z(j) = z(j) - v * u;
      }
    } else {
      for (int j = i + 1; j <= n; ++j) {
        ++ij;
        z(j) = z(j) - v * a(ij);
        a(ij) = a(ij) + beta * z(j);
      }
    }
    ++ij;
    t = tp;
  }
}

}  // namespace vrfb::sqp
