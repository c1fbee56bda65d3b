/*
 * Runs the vector updates, copies, scalings, sums and the largest-element search as plain loops,
 * each walking its vectors by a running offset in a fixed element order.
 */
#include "linalg/blas.h"

#include <cmath>

namespace vrfb {

namespace {

// Offset of element 1 of a vector of n elements with increment inc.
inline long start(int n, int inc) { return inc < 0 ? static_cast<long>(1 - n) * inc : 0; }

}  // namespace

void DAXPY(int n, double da, const double* dx, int incx, double* dy, int incy) {
  if (n <= 0 || da == 0.0) return;
  // With n = 3 and incx = -2, start gives 4 and the loop visits offsets 4, 2, 0.
  long ix = start(n, incx), iy = start(n, incy);
  for (int i = 1; i <= n; ++i) {
    dy[iy] = dy[iy] + da * dx[ix];
    ix += incx;
    iy += incy;
  }
}

void DCOPY(int n, const double* dx, int incx, double* dy, int incy) {
  if (n <= 0) return;
  long ix = start(n, incx), iy = start(n, incy);
  for (int i = 1; i <= n; ++i) {
    dy[iy] = dx[ix];
    ix += incx;
    iy += incy;
  }
}

void DSCAL(int n, double da, double* dx, int incx) {
  if (n <= 0 || incx <= 0) return;
  long ix = 0;
  for (int i = 1; i <= n; ++i) {
    dx[ix] = da * dx[ix];
    ix += incx;
  }
}

double DDOT(int n, const double* dx, int incx, const double* dy, int incy) {
  double sum = 0.0;
  if (n <= 0) return sum;
  long ix = start(n, incx), iy = start(n, incy);
  for (int i = 1; i <= n; ++i) {
    // Adds to the sum in element order; a regrouped or split sum would round differently.
    sum = sum + dx[ix] * dy[iy];
    ix += incx;
    iy += incy;
  }
  return sum;
}

int IDAMAX(int n, const double* dx, int incx) {
  if (n < 1 || incx <= 0) return 0;
  int best = 1;
  double largest = std::fabs(dx[0]);
  long ix = incx;
  for (int i = 2; i <= n; ++i) {
    const double a = std::fabs(dx[ix]);
    // Strictly greater, so the first of equal magnitudes stays: 3, -3, 1 gives 1.
    if (a > largest) {
      best = i;
      largest = a;
    }
    ix += incx;
  }
  return best;
}

}  // namespace vrfb
