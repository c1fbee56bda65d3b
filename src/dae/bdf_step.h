// One step of the variable-order, variable-step BDF method in
// fixed-leading-coefficient form, with its error test, the choice of the
// next order and step size, and the retries after a failed attempt.
#pragma once

#include "dae/callbacks.h"
#include "dae/corrector.h"
#include "dae/residual_wrapper.h"

namespace vrfb::dae {

// DDSTP: advances TCUR by one accepted step of size H and order ORDER.
//   Work-array quantities, all owned by the caller's IWORK/RWORK (IWM is the
//   whole IWORK; MAXORD, NY = IWORK(NSTATE) and the counters NSTEPS,
//   NERRFAIL, NCONVFAIL are read or counted there): the history PHI (NEQ
//   rows, leading dimension LDPHI, at least ORDER+2 columns), the coefficient
//   vectors ALPHA, BETA, GAMMA, PSI, SIGMA (6 entries each), CJ, CJMAT,
//   HPREV, RATEMEM, STEPPHASE, MATSTATE, ORDER, ORDERPREV, NSAMEH.
//   WT are the inverted error weights, VT the weights of the error test
//   (may be the same array); SAVR, DELTA, E are work vectors of NEQ entries
//   (SAVR coincides with DELTA on the direct path); WM is the matrix area.
//   With sensitivities the history, the vectors and the formula's updates
//   span all NEQ = NY*(NP+1) components, and the error estimates measure
//   EXT.ERRBLOCKS blocks of NY (blockNorm, weights.h): the state alone, or
//   the state and each sensitivity when they take part in the error test.
//   JSTART is the first-step flag: 0 on the first step of an integration
//   (order 1, CJ = 1/H, start-up phase); DDSTP sets it to 1 on every return.
//   HMIN is the smallest step size allowed; UROUND the unit roundoff; EPCON
//   the corrector's convergence constant. JFLG, EPLI, SQRTN, RSQRTN belong to
//   the Krylov method; NTYPE must be 0 (direct method). NONNEG = 1 enforces
//   non-negativity of the solution in the corrector. NLS is the corrector
//   (DNEDD). EXT is passed through to the corrector and the residual.
// On return IDID = 1: the step was accepted; TCUR, Y, YPRIME describe the new
// point, PHI its history, ORDER and H the order and step size for the next
// step. IDID < 0: the step failed and TCUR, Y, YPRIME are the last accepted
// point (interpolated from the unchanged history), H the reduced step size:
//   -6  error test failed repeatedly, or with |H| < HMIN;
//   -7  corrector failed 10 times, or with |H| < HMIN;
//   -8  iteration matrix singular (on the last corrector failure);
//   -9  corrector failures with |H| < HMIN or 10 of them, on a step that
//       also had three or more error-test failures;
//   -10 corrector failed because RES returned IRES = -1;
//   -11 RES returned IRES = -2 (ends the step at once).
void DDSTP(double& TCUR, double* Y, double* YPRIME, int NEQ, ResFn RES, JacFn JAC, PsolFn PSOL,
           double& H, double* WT, double* VT, int& JSTART, int& IDID, double* RPAR, int* IPAR,
           double* PHI, int LDPHI, double* SAVR, double* DELTA, double* E, double* WM, int* IWM,
           double* ALPHA, double* BETA, double* GAMMA, double* PSI, double* SIGMA, double& CJ,
           double& CJMAT, double& HPREV, double& RATEMEM, double HMIN, double UROUND,
           double EPLI, double SQRTN, double RSQRTN, double EPCON, int& STEPPHASE,
           int& MATSTATE, int JFLG, int& ORDER, int& ORDERPREV, int& NSAMEH, int NONNEG,
           int NTYPE, CorrectorFn NLS, const ExtArgs& EXT);

}  // namespace vrfb::dae
