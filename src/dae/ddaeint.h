// DDAEINT: one call of the implicit DAE integrator for F(t, y, y') = 0.
//
// The integrator advances the solution of NEQ implicit equations from T
// towards TOUT with the variable-order (1 to 5), variable-step backward
// differentiation formula in fixed-leading-coefficient form, a modified
// Newton corrector on an LU-factored dense or banded iteration matrix, an
// optional computation of consistent initial values and root finding for
// NRT caller functions R(t, y, y'). Everything it needs to continue lives in
// the caller's work arrays: for each further output time the caller changes
// TOUT and calls again with everything else as the integrator left it. The
// integrator allocates nothing and keeps no state outside the arguments, so
// separate integrations (each with its own arrays) may run side by side, in
// several threads if their callbacks allow it.
//
// Messages. Every report (illegal input, a failed step, the reason of a
// negative IDID) is written through the message writer XERRWD
// (diagnostics.h), by default to standard output. A caller chooses another
// destination for the messages of the integrations its thread runs by
// selecting a sink for that thread, for as long as a scope lives:
//
//   vrfb::io::TextSink messages;                       // io/console_sink.h
//   {
//     vrfb::io::ScopedConsoleSink scope(messages);     // this thread only
//     DDAEINT(...);                                    // reports collected
//   }
//   // messages.text(): the reports, whole lines, in the order written
//
// The integrator itself knows nothing of threads or sinks; integrations in
// other threads keep their own selection (or standard output). A program
// that runs several integrations side by side collects each one's messages
// in its own sink and prints them in an order of its choosing.
//
// Any index-1 problem can be integrated: supply RES; choose the options in
// INFO (all 0 is a valid default); give tolerances, T, Y, YPRIME, TOUT, and
// work arrays of at least LENRW and LENIW elements (formulas below). With
// INFO(19) = NP > 0 the integrator also computes the sensitivities of the
// solution to NP parameters (see "Sensitivities" below).
//
// ---------------------------------------------------------------------------
// Arguments (vectors are pointers to their first element; element k of the
// description is p[k-1])
//   RES     residual routine, see callbacks.h: RES(T, Y, YPRIME, CJ, DELTA,
//           IRES, RPAR, IPAR, SENPAR) stores F(T, Y, YPRIME) into DELTA. IRES
//           is 0 on entry; -1 marks the point unusable (the step is retried
//           smaller; IDID = -10 when that keeps happening), -2 stops the
//           integration (IDID = -11). CJ may be ignored. With sensitivities
//           RES sees the state only: it reads the first NY values of Y and
//           YPRIME and writes NY residuals.
//   NEQ     number of equations (>= 1): NY, or NY*(NP+1) with sensitivities.
//   T       in: time of Y, YPRIME; out: time the returned Y, YPRIME belong to.
//   Y, YPRIME  state and its time derivative (NEQ values each), in/out.
//   TOUT    next output time (TOUT != T on a first call).
//   INFO    30 options, below. The integrator writes INFO(1) and turns an
//           INFO(27) of 0 into 1.
//   RTOL, ATOL  relative and absolute tolerances: one value each
//           (INFO(2) = 0) or NEQ values (INFO(2) = 1). None negative, not all
//           zero. Enlarged in place on IDID = -2.
//   IDID    result code, below.
//   RWORK, LRW  real work array and its length (>= LENRW).
//   IWORK, LIW  integer work array and its length (>= LENIW).
//   RPAR, IPAR  passed unchanged to RES, JAC and RT.
//   JAC     iteration matrix dF/dy + CJ*dF/dy' (callbacks.h); called only
//           with INFO(5) = 1, into a cleared dense (NEQ x NEQ by columns) or
//           band array (leading dimension 2*ML+MU+1, see linalg/lu.h).
//   PSOL    preconditioner of the Krylov extension; never called here.
//   SENPAR  passed unchanged as the last argument of RES, JAC and RT (and of
//           the sensitivity routines).
//   EXT20   with INFO(19) > 0: a pointer to the caller's SensitivityProblem
//           (sensitivities.h); otherwise not read.
//   EXT21..EXT23  passed through, not read.
//   RT      root functions RT(NEQ, T, Y, YPRIME, NRT, R, RPAR, IPAR, SENPAR)
//           storing R(1..NRT); called only when NRT > 0 (with
//           sensitivities with NEQ = NY: the state).
//   NRT     number of root functions (>= 0; 0 = no root finding).
//   JROOT   NRT integers, written on IDID = 5: JROOT(k) = 1 where R_k has a
//           root at the returned T (no crossing direction is recorded).
//
// ---------------------------------------------------------------------------
// INFO (a value outside its range is illegal input, message 1 with I1 = k)
//   1  0 first call of an integration; 1 continuation. The integrator sets 1
//      once a step has been attempted and -1 after an error return; a call
//      with -1 only prints three lines (the last step terminated with a
//      negative IDID and no action was taken) and returns. The caller may set
//      0 again to start a new integration, or 1 to go on after IDID = -1 or
//      -2. Any other value is illegal.
//   2  0 RTOL, ATOL scalars; 1 vectors of NEQ values.
//   3  0 return only at TOUT (or TSTOP, a root, an error); 1 return after
//      every step with IDID = 1.
//   4  1: never step past TSTOP = RWORK(1). TCUR counts as equal to TSTOP
//      within 100*UROUND*(|TCUR|+|H|); a continuation call refuses a TSTOP
//      that TCUR has passed by more than that.
//   5  iteration matrix: 0 finite differences; 1 the caller's JAC; 2, 3
//      extensions. A difference increment is sqrt(UROUND) times the largest
//      of |y(i)|, |h*y'(i)| and the error weight RTOL*|y(i)|+ATOL, so for a
//      component at 0 (and, in the initial values, with y'(i) = 0, which the
//      second pass always starts from) it is sqrt(UROUND)*ATOL: with a tight
//      ATOL it may vanish against the other terms of the residual, and the
//      matrix loses that column (IDID -7 or -8). Give such a component an
//      ATOL near the size it will take, or use JAC.
//   6  matrix storage: 0 dense; 1 banded, ML = IWORK(1), MU = IWORK(2), each
//      in 0 .. NY-1; 2 caller-sized storage (extension).
//   7  1: HMAX = RWORK(2) > 0 bounds |H|.
//   8  1: the first step size H0 is RWORK(3) (non-zero, in the direction of
//      TOUT); 0: chosen as 0.001*|TOUT-T|, reduced to 0.5/||YPRIME|| when
//      that is smaller, with the sign of TOUT-T.
//   9  1: largest order MAXORD = IWORK(3), in 1 .. 5; 0: MAXORD = 5.
//  10  constraints: 1 constraint codes ICNSTR(i) = IWORK(40+i), i = 1..NY,
//      each in -2..2 (2: y > 0, 1: y >= 0, -1: y <= 0, -2: y < 0, 0 none),
//      obeyed by the initial-value computation and checked against the
//      initial Y; 2 non-negativity enforced by the corrector; 3 both.
//  11  initial values: 0 Y, YPRIME are consistent as given; 1 compute the
//      algebraic components of Y (ID(i) < 0) and the derivatives of the
//      differential ones (ID(i) > 0); 2 compute Y from the given YPRIME;
//      3 to 6 extensions.
//  12  1: Krylov method (extension).   13  Krylov controls (extension).
//  14  1: return right after the initial-value computation with IDID = 4
//      (INFO(1) stays 0).
//  15  flag read only by the Krylov extension.
//  16  1: components with ID(i) < 0 take no part in the error test.
//  17  1: controls of the initial-value computation from IWORK(32..35)
//      (MXNIT > 0, MXNJ > 0, MXNH > 0, LSOFF in {0,1}), RWORK(14) = STPTOL
//      > 0 and RWORK(15) = EPINIT > 0 instead of 5, 6, 5, 0, UROUND^0.6667,
//      0.01.
//  18  0..2, with INFO(28) > 0 only (extension).
//  19  number of sensitivity parameters NP >= 0; NEQ = NY*(NP+1) exactly
//      (otherwise message 28). NP > 0 needs the SensitivityProblem in EXT20.
//  20  how the sensitivity residuals are formed (sensitivities.h): 0 by
//      directional differences of RES, 1 the caller's dF/dp and differences
//      of RES for the rest, 2 the caller's SENRES; 3 to 5 are extensions.
//  21  {0,1}: 0 sets RWORK(16) = 0.001, 1 keeps the caller's (not read by
//      the methods here).   22 >= 0: extension (integer work of method 5).
//  23  0: the sensitivities take part in the error test and in the norm of
//      the first step size, each block of NY against its own tolerances (the
//      largest block norm counts); 1: they do not, and the state's steps are
//      those of the integration without sensitivities.
//  24  any; negative selects a split of the equations (extension).
//  25  0..2; 2: re-form the iteration matrix at every step.
//  26  >= 0, 27 >= 0 (0 is turned into 1): processor index and count.
//  28  0..min(NEQ, NY), 29 0..5, 30 0..7: extensions.
//
// Extensions. The values marked "extension" pass the input checks and get
// the work lengths below, but their algorithms are not part of this
// integrator: a first call that would need one (INFO(5) = 2 or 3,
// INFO(6) = 2, INFO(11) = 3 to 6, INFO(12) = 1, INFO(24) < 0, INFO(27) > 1,
// INFO(28) > 0; and INFO(19) > 0 without a SensitivityProblem in EXT20, or
// with an INFO(20) above 2 or whose routine or parameter array the problem
// lacks), once every check has passed, prints
//   "DAEINT--  INFO(I1) (=I2) SELECTS AN EXTENSION THAT IS NOT AVAILABLE"
// with I1 = the element (19 for the missing problem, 20 for the method),
// I2 = its value, and ends as illegal input (IDID = -33, INFO(1) = -1)
// before anything is computed. INFO(13), (15), (18), (22), (26), (29), (30)
// only matter together with one of those and are otherwise ignored, and
// INFO(20), (23) without sensitivities (INFO(21) = 0 still sets
// RWORK(16) = 0.001).
//
// ---------------------------------------------------------------------------
// IWORK inputs and outputs (1-based; names in slots.h)
//   1, 2  ML, MU (banded storage)          3  MAXORD (with INFO(9) = 1)
//   32-35 MXNIT, MXNJ, MXNH, LSOFF (with INFO(17) = 1)
//   40+i  ICNSTR(i), i = 1..NY, when INFO(10) is 1 or 3
//   LID+i-1  ID(i), i = 1..NY, component types, when INFO(11) is 1 or 3 or
//        INFO(16) = 1 (2*NY entries for INFO(11) = 4, 5): LID = 41, or
//        41+NY with constraint codes. Values -2, -1 (algebraic), 1, 2, 3
//        (differential); 0 is illegal.
//   Written: 3 MAXORD, 4 matrix kind (2 dense FD, 1 dense JAC, 6 banded FD,
//        5 banded JAC), 5-9 step state, 10 NSTCALL, 17 LENIW, 18 LENRW,
//        28 LENIWP, 29 LOCWP, 30 LOCIWP, 31 first-call settings (below),
//        36 LENPD, 37 NY, 40 root-found flag.
//   Statistics: 11 steps, 12 residual evaluations, 13 matrix evaluations,
//        14 error-test failures, 15 convergence failures, 19 Newton
//        iterations, 39 root-function evaluations, 22 NSENSEVAL: calls made
//        for the sensitivities (RES in methods 0 and 1, DFDP, SENRES, and
//        the residuals of their initial-value matrix); 11 to 19 count the
//        state's work alone (16, 20, 21, 38 stay 0).
//   31 holds the settings of the first call that continuation calls need:
//        non-negativity flag + 2*constraint flag + 4*(1 while the first step
//        has not been attempted) + 8*(number of sensitivity blocks of this
//        process). Do not change it during an integration.
//
// RWORK inputs and outputs
//   1 TSTOP (INFO(4) = 1)   2 HMAX (INFO(7) = 1)
//   3 H0 on a first call with INFO(8) = 1; afterwards the next step size
//   4 TCUR, the time the integration has reached (may lie beyond T)
//   7 HPREV, the last successful step size   9 UROUND = 2^-52
//   14, 15 STPTOL, EPINIT (INFO(17) = 1)     16 (INFO(21) = 1)
//   51 TROOT0: on IDID = 5 the time of the root   52 TLAST
//
// Work lengths (direct method; integer division). With sensitivities the
// iteration matrix is the state's, of order NY: read NY for NEQ in LENPD,
// XM and LENIWP; every other NEQ is the full NY*(NP+1).
//   KPHI  = MAXORD+1 with INFO(11) = 0, else max(MAXORD+1, 4)
//   LENPD = NEQ^2 dense, (2*ML+MU+1)*NEQ banded, IWORK(27) for kind 10 and
//           the Krylov method
//   XM    = 2*(NEQ/(ML+MU+1)+1) banded FD, 3*NEQ^2 kind 4,
//           3*NEQ*min(ML+MU+1, NEQ) kind 8, else 0
//   LENRW = 60 + 3*NEQ + KPHI*NEQ + 3*NRT + LENPD + XM
//           (+ NEQ when INFO(16) = 1 or (INFO(18) = 1 and INFO(28) > 0),
//            + NEQ with the Krylov method, + (NP+4)*NY + LENPD + XM with
//            sensitivities: their work vectors and their own matrix)
//   LENIW = 40 + (NY when INFO(10) is 1 or 3) + (length of ID) + LENIWP,
//           LENIWP = NEQ (2*NY for INFO(5) = 2, IWORK(28) for kind 10 and
//           the Krylov method), + 3*NY for INFO(5) = 2, + LENIWP with
//           sensitivities (the pivots of their matrix).
//   Example: NEQ = 7, NRT = 1, INFO(2) = INFO(8) = INFO(11) = 1, rest 0:
//   LENRW = 175, LENIW = 54. The same seven equations with NP = 5
//   sensitivities (NEQ = 42, INFO(19) = 5): LENRW = 60 + 126 + 252 + 3 + 49
//   + 63 + 49 = 602, LENIW = 40 + 7 + 7 + 7 = 61.
//
// ---------------------------------------------------------------------------
// Sensitivities (INFO(19) = NP > 0)
//   For parameters p_1 .. p_NP the integrator computes s_j = dy/dp_j along
//   the solution, from F_y s_j + F_y' s_j' + dF/dp_j = 0. Y holds the state
//   (NY values), then s_1 .. s_NP in blocks of NY; YPRIME the derivatives in
//   the same order. RTOL and ATOL (with INFO(2) = 1) have NEQ values, the
//   sensitivities' tolerances in their blocks. Give s_j(T): with
//   INFO(11) = 0 all of s_j and s_j', consistent; with 1 the differential
//   components of s_j, from which the algebraic ones and every s_j' are
//   computed at the consistent state, as for the state; with 2 the s_j'
//   (s_j is computed). INFO(14) = 1 returns after both.
//   The method is staggered: each step solves the state first; at the
//   converged state a linear corrector for the sensitivities reuses the
//   step's own factored iteration matrix, iterating (the matrix is an
//   approximation) until the state's convergence test holds for them as
//   well; should the step's matrix not bring them down within its
//   iterations, they go on with a matrix of their own formed at the state
//   (the state's matrix is never changed for them). The history, the
//   prediction, the interpolation at TOUT and at roots, and every change of
//   order and step size carry all NEQ values.
//   The root functions see the state: RT is called with NEQ = NY, and only
//   the state is interpolated for it; a return at a root interpolates the
//   sensitivities there too. The caller forms the sensitivity of the
//   root's time, dt*/dp = -(R_y s)/(R_y y'), itself. (A return after a step,
//   INFO(3) = 1, holds the sensitivities the step's corrector left.)
//   With INFO(23) = 1 the state's computation, its steps and counters are
//   bit for bit those of the integration without sensitivities (unless
//   even their own matrix fails them, or a sensitivity routine returns
//   IRES < 0: the step is then retried smaller). With INFO(23) = 0 the
//   sensitivities' errors limit the steps too: more steps, better
//   sensitivities (on the cell simulation of examples/basic at RTOL = ATOL
//   = 1e-6: 1.6 to 1.9 times the steps, sensitivities 5 to 20 times closer
//   to their tight-tolerance values).
//   Cost per step: the residuals of the sensitivity corrector's iterations
//   (usually one or two): NP RES evaluations each for methods 0 and 1 (plus
//   one RES, and a DFDP for method 1, at the converged state), one SENRES
//   call for method 2; now and then NY + 1 RES evaluations for their own
//   matrix. Differenced residuals carry noise of about sqrt(UROUND)
//   relative to the product, times the ratio of the residual's largest
//   terms to the product: enough for tolerances down to about 1e-6 on
//   well-scaled problems; below that, or on badly scaled ones, use method 2.
//   Example, with the model's exact sensitivity residuals:
//
//     dae::SensitivityProblem problem;          // dae/sensitivities.h
//     problem.residual = senres;                // G_j for all j (method 2)
//     INFO[19 - 1] = NP;  INFO[20 - 1] = 2;  INFO[23 - 1] = 1;
//     // Y = (y0, s_1(0) .. s_NP(0)), NEQ = NY*(NP+1), RTOL/ATOL of NEQ
//     DDAEINT(res, NEQ, T, Y, YPRIME, TOUT, INFO, RTOL, ATOL, IDID, RWORK,
//             LRW, IWORK, LIW, RPAR, IPAR, JAC, nullptr, SENPAR, &problem,
//             nullptr, nullptr, nullptr, RT, NRT, JROOT);
//     // Y[NY*j + i - 1] = dy_i/dp_j at T
//
//   With method 0 instead set problem.p = RPAR (RES must read the
//   parameters from there on every call) and INFO(20) = 0.
//
// ---------------------------------------------------------------------------
// IDID
//   1  a step was taken (INFO(3) = 1); T = TCUR, Y, YPRIME its solution
//   2  TSTOP reached            3  TOUT reached (Y, YPRIME interpolated)
//   4  initial values computed (INFO(14) = 1)
//   5  a root was found: T is its time, JROOT says which functions (a root
//      exactly at TOUT returns 5 with T = TOUT; call on with a new TOUT)
//  -1  500 steps on this call before TOUT (set INFO(1) = 1 to go on)
//  -2  tolerances too small; RTOL, ATOL have been enlarged
//  -3  some error weight became <= 0
//  -6  error test failed repeatedly or with |H| = HMIN
//  -7  corrector failed to converge repeatedly or with |H| = HMIN
//  -8  iteration matrix singular      -9  corrector and error-test failures
// -10  corrector failed because RES returned IRES = -1
// -11  RES returned IRES = -2       -12  consistent initial values failed
//      (RES covers the sensitivity routines too for -10, -11; -12 also when
//      the initial sensitivities could not be computed)
// -33  illegal input (a message says which); T unchanged; Y, YPRIME
//      unchanged unless the initial values had already been computed or the
//      root check at the starting point (message 31) had moved them
// (-5, -13, -14 belong to the Krylov extension and do not occur.)
// On every negative IDID a report is printed, INFO(1) = -1, and (for IDID
// > -33) T = TCUR with Y, YPRIME the solution there.
#pragma once

#include "dae/callbacks.h"

namespace vrfb {

void DDAEINT(dae::ResFn RES, int NEQ, double& T, double* Y, double* YPRIME, double TOUT,
             int* INFO, double* RTOL, double* ATOL, int& IDID, double* RWORK, int LRW,
             int* IWORK, int LIW, double* RPAR, int* IPAR, dae::JacFn JAC, dae::PsolFn PSOL,
             void* SENPAR, void* EXT20, void* EXT21, void* EXT22, void* EXT23, dae::RootFn RT,
             int NRT, int* JROOT);

}  // namespace vrfb
