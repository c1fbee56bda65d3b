#include "sqp/bound.h"

#include "common/onebased.h"

namespace vrfb::sqp {

void BOUND(int n, double* x, const double* xl, const double* xu) {
  Vec1 X(x);
  Vec1 XL(xl);
  Vec1 XU(xu);
  for (int i = 1; i <= n; ++i) {
    // A bound is present when it compares equal to itself, i.e. is no NaN.
    if (XL(i) == XL(i) && X(i) < XL(i)) {
      X(i) = XL(i);
    } else if (XU(i) == XU(i) && X(i) > XU(i)) {
      X(i) = XU(i);
    }
  }
}

}  // namespace vrfb::sqp
