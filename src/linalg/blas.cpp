#include "linalg/blas.h"

extern "C" {
#include <cblas.h>
}

namespace vrfb {

void DAXPY(int n, double da, const double* dx, int incx, double* dy, int incy) {
  cblas_daxpy(n, da, dx, incx, dy, incy);
}

void DCOPY(int n, const double* dx, int incx, double* dy, int incy) {
  cblas_dcopy(n, dx, incx, dy, incy);
}

void DSCAL(int n, double da, double* dx, int incx) { cblas_dscal(n, da, dx, incx); }

double DDOT(int n, const double* dx, int incx, const double* dy, int incy) {
  return cblas_ddot(n, dx, incx, dy, incy);
}

int IDAMAX(int n, const double* dx, int incx) {
  if (n < 1 || incx <= 0) return 0;
  return static_cast<int>(cblas_idamax(n, dx, incx)) + 1;
}

double DNRM2(int n, const double* dx, int incx) { return cblas_dnrm2(n, dx, incx); }

void DROT(int n, double* dx, int incx, double* dy, int incy, double c, double s) {
  cblas_drot(n, dx, incx, dy, incy, c, s);
}

void DROTG(double& a, double& b, double& c, double& s) { cblas_drotg(&a, &b, &c, &s); }

}  // namespace vrfb
