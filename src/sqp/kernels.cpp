#include "sqp/kernels.h"

#include <cmath>

#include "common/onebased.h"
#include "linalg/blas.h"

namespace vrfb::sqp {

// The level-1 kernels, which do nothing for n <= 0 themselves (nor DAXPY for
// a = 0, nor DSCAL for incx <= 0).
void DAXPY_(int n, double a, const double* x, int incx, double* y, int incy) {
  DAXPY(n, a, x, incx, y, incy);
}

void DCOPY_(int n, const double* x, int incx, double* y, int incy) {
  DCOPY(n, x, incx, y, incy);
}

double DDOT_(int n, const double* x, int incx, const double* y, int incy) {
  return DDOT(n, x, incx, y, incy);
}

void DSCAL_(int n, double a, double* x, int incx) { DSCAL(n, a, x, incx); }

// The norm runs through at most four phases, chosen by the magnitudes met:
//   leading zeros are skipped;
//   small elements (<= CUTLO) are summed as (x/xmax)^2 relative to the
//   largest small magnitude so far, so their squares do not underflow;
//   on the first element above CUTLO the small sum is brought back to the
//   absolute scale and the rest is summed unscaled, which is exact enough
//   and fast, as long as elements stay below CUTHI/n (no sum of n squares
//   can then overflow);
//   on the first element at or above that limit the sum is rescaled to that
//   element and every further element is summed relative to the largest
//   magnitude so far.
double DNRM2_(int n, const double* x, int incx) {
  constexpr double CUTLO = 8.232e-11;
  constexpr double CUTHI = 1.304e19;
  if (n <= 0 || incx <= 0) return 0.0;

  enum class Phase { LeadingZeros, Small, Unscaled, Large };
  const double hitest = CUTHI / static_cast<double>(n);
  Phase phase = Phase::LeadingZeros;
  double sum = 0.0;
  double xmax = 0.0;

  // Scaled accumulation shared by the small and the large phase.
  auto add_scaled = [&](double xi) {
    const double ax = std::fabs(xi);
    if (ax <= xmax) {
      const double q = xi / xmax;
      sum = sum + q * q;
    } else {
      const double q = xmax / xi;
      sum = 1.0 + sum * (q * q);
      xmax = ax;
    }
  };

  // Unscaled accumulation, left for the large phase at the first element at
  // or above hitest: the sum so far is rescaled to that element.
  auto add_unscaled = [&](double xi, double ax) {
    if (ax >= hitest) {
      phase = Phase::Large;
      sum = (sum / xi) / xi;
      xmax = ax;
      const double q = xi / xmax;
      sum = sum + q * q;
    } else {
      sum = sum + xi * xi;
    }
  };

  for (int k = 0; k < n; ++k) {
    const double xi = x[static_cast<long>(k) * incx];
    const double ax = std::fabs(xi);
    switch (phase) {
      case Phase::LeadingZeros:
        if (xi == 0.0) break;
        if (ax > CUTLO) {
          phase = Phase::Unscaled;
          add_unscaled(xi, ax);
        } else {
          phase = Phase::Small;
          xmax = ax;
          const double q = xi / xmax;
          sum = sum + q * q;
        }
        break;
      case Phase::Unscaled:
        add_unscaled(xi, ax);
        break;
      case Phase::Small:
        if (ax > CUTLO) {
          // Back to the absolute scale, then continue unscaled.
          sum = (sum * xmax) * xmax;
          phase = Phase::Unscaled;
          add_unscaled(xi, ax);
        } else {
          add_scaled(xi);
        }
        break;
      case Phase::Large:
        add_scaled(xi);
        break;
    }
  }
  if (phase == Phase::Unscaled) return std::sqrt(sum);
  return xmax * std::sqrt(sum);
}

void DSROT(int n, double* x, int incx, double* y, int incy, double cs, double sn) {
  if (n <= 0) return;
  long ix = incx < 0 ? static_cast<long>(1 - n) * incx : 0;
  long iy = incy < 0 ? static_cast<long>(1 - n) * incy : 0;
  for (int k = 0; k < n; ++k, ix += incx, iy += incy) {
    const double t = cs * x[ix] + sn * y[iy];
    y[iy] = cs * y[iy] - sn * x[ix];
    x[ix] = t;
  }
}

void DSROTG(double& a, double& b, double& cs, double& sn) {
  const double roe = std::fabs(a) > std::fabs(b) ? a : b;
  const double scale = std::fabs(a) + std::fabs(b);
  double r = 0.0;
  if (scale == 0.0) {
    cs = 1.0;
    sn = 0.0;
  } else {
    const double as = a / scale;
    const double bs = b / scale;
    r = scale * std::sqrt(as * as + bs * bs);
    if (roe < 0.0) r = -r;
    cs = a / r;
    sn = b / r;
  }
  // The second output lets the rotation be rebuilt from one number: sn when
  // the cosine dominates, 1/cs when the sine does (and the cosine is not 0).
  a = r;
  b = (0.0 < std::fabs(cs) && std::fabs(cs) <= sn) ? 1.0 / cs : sn;
}

double DNRM1(int /*n*/, const double* x, int i, int j) {
  Vec1<const double> v(x);
  double s = 0.0;
  for (int k = i; k <= j; ++k) s = std::fmax(s, std::fabs(v(k)));
  if (s == 0.0) return 0.0;
  // Elements that vanish against this scale cannot contribute to the norm
  // at double precision; skipping them also keeps x/s from underflowing.
  const double scale = s >= 1.0 ? std::sqrt(s) : s;
  double sum = 0.0;
  for (int k = i; k <= j; ++k) {
    double t = 0.0;
    if (std::fabs(v(k)) + scale != scale) t = v(k) / s;
    if (1.0 + t != 1.0) sum = sum + t * t;
  }
  return s * std::sqrt(sum);
}

}  // namespace vrfb::sqp
