#include "sqp/householder.h"

#include <cmath>
#include <cstddef>

namespace vrfb::sqp {

// The pivot vector is scaled by its largest magnitude before its squares are
// summed, so the construction neither overflows nor underflows. The new
// pivot gets the sign opposite to u(p), so that up = u(p) - cl adds two
// numbers of the same sign (no cancellation). Then b = up*u(p) < 0 and
// Q*v = v + (b^-1 * w'v) * w.
void H12(int mode, int p, int l1, int m, double* u, int iue, double& up, double* v,
         int ice, int icv, int ncv) {
  if (!(0 < p && p < l1 && l1 <= m)) return;
  auto U = [&](int k) -> double& { return u[static_cast<std::ptrdiff_t>(k - 1) * iue]; };

  double cl = std::fabs(U(p));
  if (mode == 1) {
    for (int k = l1; k <= m; ++k) cl = std::fmax(std::fabs(U(k)), cl);
    if (cl <= 0.0) return;
    const double clinv = 1.0 / cl;
    const double sp = U(p) * clinv;
    double sm = sp * sp;
    for (int k = l1; k <= m; ++k) {
      const double sk = U(k) * clinv;
      sm = sm + sk * sk;
    }
    cl = cl * std::sqrt(sm);
    if (U(p) > 0.0) cl = -cl;
    up = U(p) - cl;
    U(p) = cl;
  } else {
    if (cl <= 0.0) return;
  }

  if (ncv <= 0) return;
  double b = up * U(p);
  if (b >= 0.0) return;
  b = 1.0 / b;
  for (int j = 1; j <= ncv; ++j) {
    double* vj = v + static_cast<std::ptrdiff_t>(j - 1) * icv;
    auto V = [&](int i) -> double& { return vj[static_cast<std::ptrdiff_t>(i - 1) * ice]; };
    double sm = V(p) * up;
    for (int i = l1; i <= m; ++i) sm = sm + V(i) * U(i);
    if (sm == 0.0) continue;
    sm = sm * b;
    V(p) = V(p) + sm * up;
    for (int i = l1; i <= m; ++i) V(i) = V(i) + sm * U(i);
  }
}

}  // namespace vrfb::sqp
