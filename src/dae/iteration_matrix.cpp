/*
 * Builds the Newton iteration matrix in WM, factors it there and solves with the factors. Both
 * forming entries run formMatrix and differ in where the pivots go; the matrix kind in IWM selects
 * the caller's JAC or difference quotients, then dense or banded factoring. The quotients move Y
 * and YPRIME in place, put them back, and measure against the residual in DELTA. A solve reads
 * kind and bandwidths from IWM again, so these, WM and the pivots must stay unchanged after a
 * forming call that ended with IRES >= 0 and IER = 0.
 */
#include "dae/iteration_matrix.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "common/onebased.h"
#include "dae/reports.h"
#include "dae/slots.h"
#include "linalg/lu.h"

namespace vrfb::dae {

namespace {

// Moving y and y' together makes one quotient per column give dF/dy + CJ*dF/dy' at once, for N
// residual calls. For F = y' + 3*y and CJ = 10 the residual changes by 10*del + 3*del, so the
// entry is 13.
[[gnu::always_inline]] inline void denseDifferences(int N, double X, double* Y, double* YPRIME,
                                                    double* DELTA, double CJ, double H,
                                                    double* WT, double* E, double* WM, int* IWM,
                                                    ResFn RES, int& IRES, double squr,
                                                    double* RPAR, int* IPAR,
                                                    const ExtArgs& EXT) {
  Vec1 y(Y), yprime(YPRIME), delta(DELTA), wt(WT), e(E);
  Mat1 pd(WM, N);
  for (int i = 1; i <= N; ++i) {
    // With squr = 1e-8, y = 2, H*y' = -0.5 and wt = 1000, del is about -2e-8. At y = y' = 0 the
    // term 1/wt keeps the divisor non-zero, here 1e-11.
    const double del = differenceIncrement(squr, y(i), H * yprime(i), wt(i));
    const double ysave = y(i);
    const double ypsave = yprime(i);
    y(i) = y(i) + del;
    yprime(i) = yprime(i) + CJ * del;
    DDSEN(RES, N, X, Y, YPRIME, CJ, E, IRES, RPAR, IPAR, IWM, EXT);
    // The saved values go back before IRES is tested, so an early return also leaves the point
    // unchanged; subtracting del again could leave a rounding error in y'.
    y(i) = ysave;
    yprime(i) = ypsave;
    if (IRES < 0) return;
    for (int l = 1; l <= N; ++l) pd(l, i) = (e(l) - delta(l)) / del;
  }
}

}  // namespace

namespace {

// DMATD's body with the pivots' place given; inlined into both entries.
[[gnu::always_inline]] inline void formMatrix(int NY, double X, double* Y, double* YPRIME,
                                              double* DELTA, double CJ, double H, int& IER,
                                              double* WT, double* E, double* WM, int* ipvt,
                                              int* IWM, ResFn RES, int& IRES, double UROUND,
                                              JacFn JAC, double* RPAR, int* IPAR,
                                              const ExtArgs& EXT) {
  Vec1 iwm(IWM);
  const int N = NY - extInfo(EXT, info::NTRAILING);
  const int kind = iwm(iw::MATKIND);
  const int ml = iwm(iw::ML);
  const int mu = iwm(iw::MU);
  // Row exchanges in the band factorisation create up to ML further superdiagonals, hence ML rows
  // more than the band: ML = 1, MU = 2 needs 5 rows for 4 diagonals.
  const int meband = 2 * ml + mu + 1;
  IER = 0;
  IRES = 0;
  const double squr = std::sqrt(UROUND);
  switch (kind) {
    case 1:
    case 5: {
      // The caller's matrix: it adds its entries into a cleared array.
      const int lenpd = iwm(iw::LENPD);
      // WM may still hold the factors of the previous matrix, which would mix with the entries JAC
      // adds.
      for (int i = 0; i < lenpd; ++i) WM[i] = 0.0;
      int status = 0;
      JAC(X, Y, YPRIME, WM, CJ, RPAR, IPAR, EXT.SENPAR, status);
      if (kind == 1) {
        factorDense(WM, N, ipvt, IER);
      } else {
        DGBFA(WM, meband, N, ml, mu, ipvt, IER);
      }
      return;
    }
    case 2:
      denseDifferences(N, X, Y, YPRIME, DELTA, CJ, H, WT, E, WM, IWM, RES, IRES, squr, RPAR,
                       IPAR, EXT);
      if (IRES < 0) return;
      factorDense(WM, N, ipvt, IER);
      return;
    case 6:
      // A tridiagonal matrix of order 10 takes 3 residual calls here instead of 10.
      bandedDifferenceColumns(N, X, Y, YPRIME, DELTA, CJ, H, WT, E, WM, IWM, RES, IRES, squr,
                              RPAR, IPAR, EXT, /*freshIres=*/false, [&](int n, double del) {
                                Vec1 y(Y), yprime(YPRIME);
                                y(n) = y(n) + del;
                                yprime(n) = yprime(n) + CJ * del;
                              });
      if (IRES < 0) return;
      DGBFA(WM, meband, N, ml, mu, ipvt, IER);
      return;
    default:
      assert(!"matrix kind of an unsupported extension");
      return;
  }
}

}  // namespace

void formIterationMatrix(int NY, double X, double* Y, double* YPRIME, double* DELTA, double CJ,
                         double H, int& IER, double* WT, double* E, double* WM, int* ipvt,
                         int* IWM, ResFn RES, int& IRES, double UROUND, JacFn JAC, double* RPAR,
                         int* IPAR, const ExtArgs& EXT) {
  formMatrix(NY, X, Y, YPRIME, DELTA, CJ, H, IER, WT, E, WM, ipvt, IWM, RES, IRES, UROUND, JAC,
             RPAR, IPAR, EXT);
}

void DMATD(int NY, double X, double* Y, double* YPRIME, double* DELTA, double CJ, double H,
           int& IER, double* WT, double* E, double* WM, int* IWM, ResFn RES, int& IRES,
           double UROUND, JacFn JAC, double* RPAR, int* IPAR, const ExtArgs& EXT) {
  // One subtraction turns the slot number into a C index, the other the 1-based position into an
  // offset: LOCIWP = 41 gives IWM + 40.
  formMatrix(NY, X, Y, YPRIME, DELTA, CJ, H, IER, WT, E, WM, IWM + (IWM[iw::LOCIWP - 1] - 1),
             IWM, RES, IRES, UROUND, JAC, RPAR, IPAR, EXT);
}

void factorDense(double* WM, int N, int* ipvt, int& IER) {
  if (DGEFA(WM, N, N, ipvt, IER) == LuMatrix::AllZero) reportAllZeroMatrix();
}

void solveIterationMatrix(int N, double* B, const double* WM, const int* ipvt, const int* IWM) {
  Vec1 iwm(IWM);
  const int kind = iwm(iw::MATKIND);
  assert(kind != 10 && "caller-sized matrix kind is not supported");
  // This split must match the storage formMatrix filled; the final argument 0 asks for the solve
  // with J, not its transpose.
  if (kind >= 5 && kind <= 8) {
    const int ml = iwm(iw::ML);
    const int mu = iwm(iw::MU);
    DGBSL(WM, 2 * ml + mu + 1, N, ml, mu, ipvt, B, 0);
  } else {
    DGESL(WM, N, N, ipvt, B, 0);
  }
}

void DSLVD(PsolFn, int N, double* B, double* WM, int* IWM, double*, int*) {
  solveIterationMatrix(N, B, WM, IWM + (IWM[iw::LOCIWP - 1] - 1), IWM);
}

}  // namespace vrfb::dae
