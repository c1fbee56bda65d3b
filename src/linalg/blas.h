// BLAS level-1 kernels with the reference semantics, written here so that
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
#pragma once

namespace vrfb {

void DAXPY(int n, double da, const double* dx, int incx, double* dy, int incy);
void DCOPY(int n, const double* dx, int incx, double* dy, int incy);
void DSCAL(int n, double da, double* dx, int incx);
double DDOT(int n, const double* dx, int incx, const double* dy, int incy);
int IDAMAX(int n, const double* dx, int incx);

}  // namespace vrfb
