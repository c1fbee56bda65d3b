// Vector kernels of the optimizer. Every vector is a pointer to its first
// element with an increment (stride) between elements; a negative increment
// starts at element (1 - n)*inc + 1, as in the BLAS level-1 routines.
//
// DAXPY_, DCOPY_, DDOT_ and DSCAL_ are the level-1 kernels of linalg/blas.h.
// DNRM2_, DSROT and DSROTG are computed here with fixed, stated
// arithmetic so that the optimizer's results do not depend on which BLAS the
// machine provides (newer BLAS releases changed their norm and rotation
// algorithms). DNRM1 is an additional scaled norm of a sub-range.
#pragma once

namespace vrfb::sqp {

// y = a*x + y. Returns at once when n <= 0 or a == 0.
void DAXPY_(int n, double a, const double* x, int incx, double* y, int incy);

// y = x. With incx == 0 fills y(1..n) with the single value x(1).
void DCOPY_(int n, const double* x, int incx, double* y, int incy);

// Returns sum_i x(i)*y(i), accumulated in order from 0; 0 when n <= 0.
double DDOT_(int n, const double* x, int incx, const double* y, int incy);

// x = a*x. Only positive increments are used by the optimizer.
void DSCAL_(int n, double a, double* x, int incx);

// Euclidean norm ||x||_2 by the four-phase scaled method: elements in
// (8.232e-11, 1.304e19/n) are summed unscaled; runs of smaller or larger
// elements are summed relative to the largest magnitude seen so far, so the
// result neither overflows nor underflows when the norm is representable.
// Returns 0 when n <= 0. incx must be positive.
double DNRM2_(int n, const double* x, int incx);

// Plane rotation of the pairs (x(i), y(i)), i = 1..n:
//   (x(i), y(i)) <- (cs*x(i) + sn*y(i), cs*y(i) - sn*x(i)).
void DSROT(int n, double* x, int incx, double* y, int incy, double cs, double sn);

// Givens rotation that zeroes b: with scale = |a| + |b|,
//   scale == 0: cs = 1, sn = 0, r = 0;
//   otherwise r = scale*sqrt((a/scale)^2 + (b/scale)^2) carrying the sign of a
//   when |a| > |b| and of b otherwise, cs = a/r, sn = b/r.
// On return a = r and b = sn, except b = 1/cs when 0 < |cs| <= sn (the
// reconstruction value of the rotation).
void DSROTG(double& a, double& b, double& cs, double& sn);

// Scaled Euclidean norm of x(i..j) (1-based, unit stride): s*sqrt(sum t^2)
// with s = max |x(k)| and t = x(k)/s; terms that do not change 1 + t or
// that vanish against the scale (sqrt(s) when s >= 1, else s) are dropped.
// Returns 0 when every element is zero. The argument n is the length of x
// and is not otherwise used.
double DNRM1(int n, const double* x, int i, int j);

}  // namespace vrfb::sqp
