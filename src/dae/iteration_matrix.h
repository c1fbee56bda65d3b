// The iteration matrix J = dF/dy + CJ*dF/dy' of the Newton corrector: forming
// and factoring it in the caller's matrix area, and solving with its factors.
#pragma once

#include <algorithm>
#include <cmath>

#include "common/onebased.h"
#include "dae/callbacks.h"
#include "dae/residual_wrapper.h"
#include "dae/slots.h"

namespace vrfb::dae {

// Finite-difference increment of one component, for this matrix and for the
// initial-value matrix: squr (the square root of the unit roundoff) times
// the largest of |y|, |h*y'| and the error weight 1/invwt, signed like h*y'
// so that the perturbed point moves with the solution. Adding and
// subtracting y makes the increment exactly the difference of two
// representable numbers, which removes the rounding of y + del from the
// difference quotient.
inline double differenceIncrement(double squr, double y, double hyp, double invwt) {
  double del = squr * std::max(std::fabs(y), std::max(std::fabs(hyp), std::fabs(1.0 / invwt)));
  if (hyp < 0.0) del = -del;
  return (y + del) - y;
}

// Banded difference quotients, shared by this matrix and the initial-value
// matrix: columns j, j + MBAND, j + 2*MBAND, ... (MBAND = ML + MU + 1) touch
// disjoint rows of a band matrix, so one residual evaluation yields all of
// them. perturb(n, del) moves component n of the point by the increment del
// (this matrix moves y and y', the initial-value matrix one of the two); the
// unperturbed values are kept in the two save areas after the matrix in WM
// (from LENPD + 1 on) and put back after each group. freshIres sets IRES = 0
// before every residual call (the initial-value matrix); otherwise IRES is
// set once by the caller. Returns at once, the point restored, when a
// residual call gives IRES < 0. Column n goes to band rows max(1, n - MU) to
// min(N, n + ML) of WM (leading dimension 2*ML + MU + 1).
template <class Perturb>
void bandedDifferenceColumns(int N, double X, double* Y, double* YPRIME, const double* DELTA,
                             double CJ, double H, const double* WT, double* E, double* WM,
                             int* IWM, ResFn RES, int& IRES, double squr, double* RPAR,
                             int* IPAR, const ExtArgs& EXT, bool freshIres, Perturb perturb) {
  Vec1 iwm(IWM);
  Vec1 y(Y), yprime(YPRIME), e(E), wm(WM);
  Vec1<const double> delta(DELTA), wt(WT);
  const int ml = iwm(iw::ML);
  const int mu = iwm(iw::MU);
  const int mband = ml + mu + 1;
  const int mba = std::min(mband, N);
  const int meband = mband + ml;
  const int msave = N / mband + 1;
  const int isave = iwm(iw::LENPD);
  const int ipsave = isave + msave;
  for (int j = 1; j <= mba; ++j) {
    for (int n = j; n <= N; n += mband) {
      const int k = (n - j) / mband + 1;
      wm(isave + k) = y(n);
      wm(ipsave + k) = yprime(n);
      perturb(n, differenceIncrement(squr, y(n), H * yprime(n), wt(n)));
    }
    if (freshIres) IRES = 0;
    DDSEN(RES, N, X, Y, YPRIME, CJ, E, IRES, RPAR, IPAR, IWM, EXT);
    for (int n = j; n <= N; n += mband) {
      const int k = (n - j) / mband + 1;
      y(n) = wm(isave + k);
      yprime(n) = wm(ipsave + k);
      if (IRES < 0) continue;
      const double del = differenceIncrement(squr, y(n), H * yprime(n), wt(n));
      const int i1 = std::max(1, n - mu);
      const int i2 = std::min(N, n + ml);
      const int ii = n * (meband - 1) - ml;
      for (int l = i1; l <= i2; ++l) wm(ii + l) = (e(l) - delta(l)) / del;
    }
    if (IRES < 0) return;
  }
}

// DMATD: forms J at (X, Y, YPRIME) and factors it in place in WM, the pivots
// going to IWM(IWM(LOCIWP)...). IWM is the integrator's whole IWORK: it reads
// MATKIND, ML, MU, LENPD and LOCIWP from it and counts residual evaluations.
// N = NY - INFO(28) unknowns (NY on the direct path).
//   Kind 2 (dense) and 6 (banded, bandwidths ML and MU): finite differences.
//     DELTA must hold F(X, Y, YPRIME) on entry; E is work space; H is the
//     step size (it scales the increments). Kind 6 keeps its saved values in
//     the 2*(N/(ML+MU+1) + 1) doubles after the band storage (WM(LENPD+1)..).
//   Kind 1 (dense) and 5 (banded): WM(1..LENPD) is cleared and the caller's
//     JAC(X, Y, YPRIME, WM, CJ, RPAR, IPAR, SENPAR, status) fills it.
//   Dense storage is N x N with leading dimension N; banded storage has
//   leading dimension 2*ML+MU+1 (the layout of the banded factorisation).
// IRES < 0 from RES ends the routine at once with IER = 0 (the matrix is
// then unusable). Otherwise IER is the factorisation's status: 0 regular,
// k > 0 a zero pivot at step k. Y and YPRIME are unchanged on return.
// Kinds 3, 4, 7, 8 and 10 (extensions) are not supported.
void DMATD(int NY, double X, double* Y, double* YPRIME, double* DELTA, double CJ, double H,
           int& IER, double* WT, double* E, double* WM, int* IWM, ResFn RES, int& IRES,
           double UROUND, JacFn JAC, double* RPAR, int* IPAR, const ExtArgs& EXT);

// DMATD's work with the pivots going to ipvt instead of IWM(LOCIWP): a
// second matrix in a storage of the same kind and size (the sensitivities'
// own, sensitivity_equations.h). IWM supplies the kind, bandwidths and
// LENPD, and counts the residual evaluations, as for DMATD.
void formIterationMatrix(int NY, double X, double* Y, double* YPRIME, double* DELTA, double CJ,
                         double H, int& IER, double* WT, double* E, double* WM, int* ipvt,
                         int* IWM, ResFn RES, int& IRES, double UROUND, JacFn JAC, double* RPAR,
                         int* IPAR, const ExtArgs& EXT);

// DSLVD's solve with the factors in WM and the pivots ipvt.
void solveIterationMatrix(int N, double* B, const double* WM, const int* ipvt, const int* IWM);

// Factors the dense N x N matrix WM (leading dimension N) with DGEFA, pivots
// into ipvt, status into IER; a matrix without a non-zero element is
// reported on the console (reportAllZeroMatrix).
void factorDense(double* WM, int N, int* ipvt, int& IER);

// DSLVD: overwrites B (N values) with J^-1 * B, using the factors in WM and
// the pivots at IWM(LOCIWP) (banded solve for kinds 5 to 8, dense otherwise).
// PSOL, RPAR and IPAR belong to the caller-sized kind 10, which is not
// supported.
void DSLVD(PsolFn PSOL, int N, double* B, double* WM, int* IWM, double* RPAR, int* IPAR);

}  // namespace vrfb::dae
