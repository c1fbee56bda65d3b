// The iteration matrix J = dF/dy + CJ*dF/dy' of the Newton corrector: forming
// and factoring it in the caller's matrix area, and solving with its factors.
#pragma once

#include <algorithm>
#include <cmath>

#include "dae/callbacks.h"
#include "dae/residual_wrapper.h"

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

// DSLVD: overwrites B (N values) with J^-1 * B, using the factors in WM and
// the pivots at IWM(LOCIWP) (banded solve for kinds 5 to 8, dense otherwise).
// PSOL, RPAR and IPAR belong to the caller-sized kind 10, which is not
// supported.
void DSLVD(PsolFn PSOL, int N, double* B, double* WM, int* IWM, double* RPAR, int* IPAR);

}  // namespace vrfb::dae
