// Consistent initial values: a damped Newton iteration on F(t0, y, y') = 0
// for the unknown parts of (y, y'), with a backtracking line search, retried
// with smaller scaling steps; and the inequality-constraint tests.
//
// ICOPT (INFO(11)) selects the unknowns: 1 the algebraic components of Y
// (ID(i) < 0) and the derivatives of the differential ones (ID(i) > 0), the
// differential values staying fixed; 2 all of Y from the given YPRIME.
// Vector arguments have NEQ entries. IWM is the integrator's whole IWORK:
// the limits MXNIT, MXNJ, MXNH, LSOFF are read from it and NRESEVAL,
// NMATEVAL, NCONVFAIL and NNEWTON counted there; WM is the matrix area with
// the pivots at IWM(LOCIWP). Every norm is DDWNRM with the inverted weights
// WT; with ALLDIFF = 1 each is multiplied by |CJ|*TDIST. ICNFLG != 0 turns
// on the constraints ICNSTR (codes 2: y > 0, 1: y >= 0, -1: y <= 0,
// -2: y < 0, 0: none). JFLG, EPLI, SQRTN, RSQRTN belong to the Krylov
// method and are not read.
#pragma once

#include "common/function_ref.h"
#include "dae/callbacks.h"
#include "dae/residual_wrapper.h"

namespace vrfb::dae {

// One attempt of the initial-value computation; DDASID on the direct path.
using IcAttemptFn = FunctionRef<void(
    double T, double* Y, double* YPRIME, int NEQ, int ICOPT, const int* ID, ResFn RES,
    JacFn JAC, PsolFn PSOL, double H, double* WT, int& IDID, double* RPAR, int* IPAR,
    double* DELTA, double* E, double* YIC, double* YPIC, double* WM, int* IWM, double CJ,
    double UROUND, double EPLI, double SQRTN, double RSQRTN, double EPCONI, double TDIST,
    int ALLDIFF, double STPTOL, int JFLG, int ICNFLG, const int* ICNSTR, int& IERNLS,
    const ExtArgs& EXT)>;

// DDASIC: one pass of the initial-value computation at time T, up to MXNH
// attempts. The entry Y, YPRIME are saved in PHI columns 1 and 2 (PHI has
// leading dimension NEQ). The first attempt uses the scaling step H = +-1
// (the sign of H0) and CJ = H for the finite-difference matrices with
// ICOPT = 1, H = H0 and CJ = 1/H0 with the caller's JAC (kinds 1 and 5), and
// H = H0, CJ = 0 for ICOPT = 2; each retry uses H*0.1 and CJ = 1/H, starting
// from the entry values again when the attempt asked for it. NIC (1 or 2,
// the pass number) is carried for the caller. EPCONI is the convergence
// bound (EPINIT*EPCON), STPTOL the smallest relative line-search step,
// TDIST = |TOUT - T|.
// IDID on return: 1 consistent values in Y, YPRIME; -12 every attempt
// failed, or one failed fatally inside the Newton iteration; -8 the
// iteration matrix was singular; -11 RES returned IRES <= -2 while a
// residual for the matrix was formed. After a failure Y, YPRIME hold what
// the last attempt left.
void DDASIC(double T, double* Y, double* YPRIME, int NEQ, int ICOPT, const int* ID, ResFn RES,
            JacFn JAC, PsolFn PSOL, double H0, double* WT, int NIC, int& IDID, double* RPAR,
            int* IPAR, double* PHI, double* DELTA, double* E, double* YIC, double* YPIC,
            double* WM, int* IWM, double UROUND, double EPLI, double SQRTN, double RSQRTN,
            double EPCONI, double TDIST, int ALLDIFF, double STPTOL, int JFLG, int ICNFLG,
            const int* ICNSTR, IcAttemptFn NLSIC, const ExtArgs& EXT);

// DDASID: one attempt with scaling step H and coefficient CJ: residual,
// matrix (the initial-value matrix DMATID for ICOPT = 1 with finite
// differences, the ordinary DMATD otherwise), Newton iteration DNSID; up to
// MXNJ matrices while the iteration keeps converging slowly.
// IERNLS: 0 converged; 1 failed, the iterate may be kept; 2 failed, the entry
// values must be restored; -1 fatal, with IDID = -8 (singular matrix) or
// IDID = -11 (IRES <= -2 at the first residual or in the matrix); IDID is
// left alone when the fatal return came from inside the Newton iteration.
void DDASID(double T, double* Y, double* YPRIME, int NEQ, int ICOPT, const int* ID, ResFn RES,
            JacFn JAC, PsolFn PSOL, double H, double* WT, int& IDID, double* RPAR, int* IPAR,
            double* DELTA, double* E, double* YIC, double* YPIC, double* WM, int* IWM,
            double CJ, double UROUND, double EPLI, double SQRTN, double RSQRTN, double EPCONI,
            double TDIST, int ALLDIFF, double STPTOL, int JFLG, int ICNFLG, const int* ICNSTR,
            int& IERNLS, const ExtArgs& EXT);

// DMATID: the initial-value iteration matrix by finite differences, factored
// in place (kinds 2 and 6 of IWM(MATKIND)). DELTA holds F(T, Y, YPRIME) on
// entry, E is work space. Under ICOPT = 1 a column with ID(i) > 0 is
// perturbed in YPRIME(i) by CJ*DEL, any other in Y(i) by DEL, so that it
// holds CJ*dF/dy'(i) or dF/dy(i). IRES < 0 from RES ends the routine at once
// (IER = 0); otherwise IER is the factorisation's zero-pivot status. Y and
// YPRIME are unchanged on return.
void DMATID(int NEQ, double T, double* Y, double* YPRIME, double* DELTA, double CJ, double H,
            int& IER, double* WT, double* E, double* WM, int* IWM, ResFn RES, int& IRES,
            double UROUND, double* RPAR, int* IPAR, int ICOPT, const int* ID,
            const ExtArgs& EXT);

// DNSID: Newton iteration on the factored matrix, DELTA holding the residual
// at (Y, YPRIME) on entry; at most MXNIT line-search steps.
// IERNEW: 0 converged (step norm <= EPCONI); 1 limit reached with the rate
// at most 0.8; 2 limit reached otherwise; 3 the line search failed; -1 RES
// returned IRES <= -2. The iterations are added to IWM(NNEWTON).
void DNSID(double T, double* Y, double* YPRIME, int NEQ, int ICOPT, const int* ID, ResFn RES,
           double* WT, double* RPAR, int* IPAR, double* DELTA, double* E, double* YIC,
           double* YPIC, double* WM, int* IWM, double CJ, double TDIST, int ALLDIFF,
           double EPCONI, double STPTOL, int MXNIT, int ICNFLG, const int* ICNSTR, int& IERNEW,
           const ExtArgs& EXT);

// DLINSD: backtracking line search along the Newton step P (norm PNRM) from
// (Y, YPRIME), where the Newton-step norm is FNRM. Trial points go to YNEW,
// YPNEW. A step length RL is accepted when the half squared norm decreases
// sufficiently (factor 0.0001) or LSOFF = 1; RL is halved down to
// STPTOL/PNRM. Under constraints P is first shortened until the full step
// satisfies them (DCNSTR, relative change limit RLX).
// IRET: 0 step taken (Y, YPRIME = the accepted point, FNRM its norm, E its
// Newton step); 1 no acceptable step; 2 RES returned IRES < 0 (in IRES).
void DLINSD(int NEQ, double* Y, double T, double* YPRIME, double CJ, double TDIST, int ALLDIFF,
            double* P, double PNRM, double* WT, int LSOFF, double STPTOL, int& IRET, ResFn RES,
            int& IRES, double* WM, int* IWM, double& FNRM, int ICOPT, const int* ID, double* E,
            double* YNEW, double* YPNEW, int ICNFLG, const int* ICNSTR, double RLX, double* RPAR,
            int* IPAR, const ExtArgs& EXT);

// DFNRMD: E = F(T, Y, YPRIME); unless IRES < 0 on return from RES (then it
// returns at once), E = J^-1 * E with the factored matrix and FNORM = its
// norm (times |CJ|*TDIST when ALLDIFF = 1).
void DFNRMD(int NEQ, double* Y, double T, double* YPRIME, double* E, double CJ, double TDIST,
            int ALLDIFF, double* WT, double* WM, int* IWM, double& FNORM, int& IRES, ResFn RES,
            double* RPAR, int* IPAR, const ExtArgs& EXT);

// DYYPNW: trial values YNEW, YPNEW for step length RL along P. Under ICOPT = 1
// an algebraic component (ID(i) < 0) moves in Y by -RL*P(i), a differential
// one in YPRIME by -RL*CJ*P(i); under ICOPT = 2 all of Y moves. (ICOPT 3 to 6
// are the index-two variants.) ID is not read for ICOPT = 2 or 6.
void DYYPNW(int NEQ, const double* Y, const double* YPRIME, double CJ, double RL, const double* P,
            int ICOPT, const int* ID, double* YNEW, double* YPNEW);

// DCNSTR: tests the trial point YNEW against the constraints ICNSTR. A
// violation of component i: TAU = 0.6*TAU, IVAR = i, IRET = 1 at once.
// Otherwise IVAR is the index of the largest relative change RDYMX over the
// components with code +-2 (0 if none changed), and when RDYMX >= RLX:
// TAU = 0.9*TAU*RLX/RDYMX and IRET = 1; else IRET = 0. TAU starts as the
// length of the step being tested.
void DCNSTR(int NEQ, const double* Y, const double* YNEW, const int* ICNSTR, double& TAU,
            double RLX, int& IRET, int& IVAR);

// DCNST0: IRET = the first i whose Y(i) violates its code ICNSTR(i), or 0.
void DCNST0(int NEQ, const double* Y, const int* ICNSTR, int& IRET);

}  // namespace vrfb::dae
