// BLAS level-1 kernels with fixed, stated arithmetic, written here so that
// every result is the same to the last bit whatever BLAS library the machine
// has installed (other implementations reorder the sums and the updates).
//
// Vectors are pointers to their first element. With a negative increment
// the vector is walked backwards: its element i (i = 1..n) is stored at
// offset (n - i) * |inc|, so element 1 is the last one in memory. The
// source of DCOPY may have increment zero, which broadcasts one value.
// Each kernel does its operations element by element in the order
// i = 1..n, one rounding per operation as written, so that a dot product is
// the running sum ((x1*y1 + x2*y2) + x3*y3) + ...
//   DAXPY  y <- y + da*x; nothing for n <= 0 or da = 0 (even when x holds
//          infinities or NaNs).
//   DCOPY  y <- x; nothing for n <= 0.
//   DSCAL  x <- da*x; nothing for n <= 0 or incx <= 0.
//   DDOT   x'y; 0 for n <= 0.
//   IDAMAX one-based index of the first element of largest magnitude; 0 for
//          n < 1 or incx <= 0. A NaN compares as no larger than anything:
//          it is skipped after element 1, and as element 1 it is kept.
//
// The kernels are defined here, inline: the integrator and the LU routines
// call them on vectors of a handful of elements, where a call would cost
// more than the arithmetic. The unit-increment paths do exactly the
// operations of the general loop, element by element, in the same order.
#pragma once

#include <cmath>

namespace vrfb {

namespace blas_detail {
// Offset of element 1 of a vector of n elements with increment inc.
inline long start(int n, int inc) { return inc < 0 ? static_cast<long>(1 - n) * inc : 0; }
}  // namespace blas_detail

inline void DAXPY(int n, double da, const double* dx, int incx, double* dy, int incy) {
  if (n <= 0 || da == 0.0) return;
  if (incx == 1 && incy == 1) {
    for (int i = 0; i < n; ++i) dy[i] = dy[i] + da * dx[i];
    return;
  }
  long ix = blas_detail::start(n, incx), iy = blas_detail::start(n, incy);
  for (int i = 1; i <= n; ++i) {
    dy[iy] = dy[iy] + da * dx[ix];
    ix += incx;
    iy += incy;
  }
}

inline void DCOPY(int n, const double* dx, int incx, double* dy, int incy) {
  if (n <= 0) return;
  if (incx == 1 && incy == 1) {
    for (int i = 0; i < n; ++i) dy[i] = dx[i];
    return;
  }
  long ix = blas_detail::start(n, incx), iy = blas_detail::start(n, incy);
  for (int i = 1; i <= n; ++i) {
    dy[iy] = dx[ix];
    ix += incx;
    iy += incy;
  }
}

inline void DSCAL(int n, double da, double* dx, int incx) {
  if (n <= 0 || incx <= 0) return;
  long ix = 0;
  for (int i = 1; i <= n; ++i) {
    dx[ix] = da * dx[ix];
    ix += incx;
  }
}

inline double DDOT(int n, const double* dx, int incx, const double* dy, int incy) {
  double sum = 0.0;
  if (n <= 0) return sum;
  if (incx == 1 && incy == 1) {
    for (int i = 0; i < n; ++i) sum = sum + dx[i] * dy[i];
    return sum;
  }
  long ix = blas_detail::start(n, incx), iy = blas_detail::start(n, incy);
  for (int i = 1; i <= n; ++i) {
    sum = sum + dx[ix] * dy[iy];
    ix += incx;
    iy += incy;
  }
  return sum;
}

inline int IDAMAX(int n, const double* dx, int incx) {
  if (n < 1 || incx <= 0) return 0;
  int best = 1;
  double largest = std::fabs(dx[0]);
  long ix = incx;
  for (int i = 2; i <= n; ++i) {
    const double a = std::fabs(dx[ix]);
    if (a > largest) {
      best = i;
      largest = a;
    }
    ix += incx;
  }
  return best;
}

}  // namespace vrfb
