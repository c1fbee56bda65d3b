// BLAS level-1 kernels with the reference semantics, called through the
// system's reference BLAS (C interface). Vectors are pointers to their first
// element; increments may be negative or, for the source of DCOPY, zero (to
// broadcast one value). IDAMAX returns a one-based index: 0 for n < 1 and the
// first index of the largest magnitude on ties.
#pragma once

namespace vrfb {

void DAXPY(int n, double da, const double* dx, int incx, double* dy, int incy);
void DCOPY(int n, const double* dx, int incx, double* dy, int incy);
void DSCAL(int n, double da, double* dx, int incx);
double DDOT(int n, const double* dx, int incx, const double* dy, int incy);
int IDAMAX(int n, const double* dx, int incx);
double DNRM2(int n, const double* dx, int incx);
// Plane rotation: (x, y) <- (c*x + s*y, c*y - s*x), and its construction.
void DROT(int n, double* dx, int incx, double* dy, int incy, double c, double s);
void DROTG(double& a, double& b, double& c, double& s);

}  // namespace vrfb
