// The modified Newton corrector of one attempted BDF step.
#pragma once

#include "common/function_ref.h"
#include "dae/callbacks.h"
#include "dae/residual_wrapper.h"

namespace vrfb::dae {

// The corrector routine that the step routine calls once per attempt;
// DNEDD is the one of the direct method.
using CorrectorFn = FunctionRef<void(
    double X, double* Y, double* YPRIME, int NEQ, ResFn RES, JacFn JAC, PsolFn PSOL, double H,
    double* WT, int JSTART, int& IDID, double* RPAR, int* IPAR, double* PHI, int LDPHI,
    double* GAMMA, double* SAVR, double* DELTA, double* E, double* WM, int* IWM, double CJ,
    double& CJMAT, double CJLAST, double& RATEMEM, double UROUND, double EPLI, double SQRTN,
    double RSQRTN, double EPCON, int& MATSTATE, int JFLG, int KP1, int NONNEG, int NTYPE,
    int& CORRERR, double CK, double* VT, double& ERR, const ExtArgs& EXT)>;

// Results of the corrector (CORRERR of DNEDD, NEWTERR of DNSD).
namespace correrr {
inline constexpr int CONVERGED = 0;
inline constexpr int RETRY = 1;               // failed; a smaller step may help
// As CORRERR: failed for good, the step ends. As NEWTERR: a fresh
// iteration matrix will not help; DNEDD then decides from IRES whether the
// step ends or is retried smaller (the constraint case is retried).
inline constexpr int FATAL = -1;
inline constexpr int CONVERGED_TEST_FAILED = -2;  // converged, but CK*ERR > 1 already
}  // namespace correrr

// DNEDD: solves F(X, y, y') = 0 at the new time X (already advanced by the
// step) with y' = y'pred + CJ*(y - ypred), starting from the prediction
// formed from the history PHI (columns 1..KP1, leading dimension LDPHI) and
// GAMMA(1..KP1).
//   JSTART = 0 marks the first step of an integration: the matrix is formed.
//   The matrix in WM (factored, pivots at IWM(LOCIWP)) is kept from earlier
//   calls while CJ/CJMAT stays within [0.6, 1/0.6]; otherwise, on the first
//   step, after a failed iteration with an old matrix, or every attempt with
//   INFO(25) = 2 (read through EXT), it is formed again and CJMAT = CJ.
//   RATEMEM is the convergence-rate memory; it is reset to 100 when CJ
//   differs from CJLAST (the CJ of the previous attempt) and when the
//   matrix is formed. MATSTATE (IWORK(MATSTATE)) is 1 on return.
//   NONNEG = 1 requires the converged Y to be non-negative within EPCON.
//   The norms run over NY = IWM(NSTATE) state components (NY - INFO(28) for
//   the prediction norm and the matrix).
//   NTYPE must be 0 (direct method); JFLG, EPLI, SQRTN and RSQRTN belong to
//   the Krylov method and are not read. SAVR is the residual save vector of
//   the Krylov method; on the direct path it coincides with DELTA.
// With sensitivity blocks (NEQ = NY*(NP+1)) the prediction covers all NEQ
// components and the Newton iteration the state's NY; the sensitivities'
// own corrector follows (DNEDS, sensitivity_equations.h).
// On return Y, YPRIME hold the last iterate, E the total correction
// (corrected minus predicted Y) and ERR = norm of E with the weights VT.
// CORRERR: 0 converged; 1 failed, a smaller step may help (IDID = -10 when
// RES returned IRES = -1, IDID = -8 when the matrix was singular, IDID
// unchanged after divergence or a non-negativity failure); -1 failed for
// good (RES returned IRES <= -2, IDID = -11); -2 converged but CK*ERR > 1.
// Counts NMATEVAL, NNEWTON and (through DDSEN) NRESEVAL in IWM.
void DNEDD(double X, double* Y, double* YPRIME, int NEQ, ResFn RES, JacFn JAC, PsolFn PSOL,
           double H, double* WT, int JSTART, int& IDID, double* RPAR, int* IPAR, double* PHI,
           int LDPHI, double* GAMMA, double* SAVR, double* DELTA, double* E, double* WM,
           int* IWM, double CJ, double& CJMAT, double CJLAST, double& RATEMEM, double UROUND,
           double EPLI, double SQRTN, double RSQRTN, double EPCON, int& MATSTATE, int JFLG,
           int KP1, int NONNEG, int NTYPE, int& CORRERR, double CK, double* VT, double& ERR,
           const ExtArgs& EXT);

// DNSD: at most MAXIT modified Newton corrections with the fixed factored
// matrix. On entry DELTA holds F at the current (Y, YPRIME); each correction
// solves J*d = CONFAC*F (MULDEL = 1 applies CONFAC, which makes up for a
// matrix formed at another CJ) and moves Y by -d, YPRIME by -CJ*d, E by -d.
// Converged when the first correction's norm is <= TOLNEW or RATEMEM times
// a correction's norm is <= EPCON; RATEMEM takes the estimate rate/(1-rate)
// after every later correction. N = NY - INFO(28) components take part
// (NY on the direct path); ERR is the norm of E over NY with weights VT.
// NEWTERR: 0 converged; 1 failed (rate above 0.9, MAXIT reached, or RES
// returned IRES = -1); -1 failed (IRES <= -2, or NONNEG = 1 and the
// negative part of Y has norm above EPCON); -2 converged but CK*ERR > 1.
// The corrections made are added to IWM(NNEWTON), except on the
// non-negativity failure.
void DNSD(double X, double* Y, double* YPRIME, int NEQ, int NY, ResFn RES, PsolFn PSOL,
          double* WT, double* RPAR, int* IPAR, double* SAVR, double* DELTA, double* E,
          double* WM, int* IWM, double CJ, double SQRTN, double RSQRTN, double EPLI, double EPCON,
          double& RATEMEM, double CONFAC, double TOLNEW, int MULDEL, int MAXIT, int& IRES,
          int& NEWTERR, double CK, double* VT, double& ERR, int NONNEG, const ExtArgs& EXT);

}  // namespace vrfb::dae
