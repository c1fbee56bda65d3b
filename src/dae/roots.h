// Root finding during the integration: the integrator watches NRT caller
// functions R(t, y, y') and stops at the first point where one of them
// becomes zero.
//
// DRCHEK checks for roots at three moments (JOB): 1 at the initial point of
// an integration, 2 at the start of a continuation call, 3 after each
// successful step. It evaluates R at the ends of the interval not yet
// searched, with y, y' interpolated from the step history, and hands the
// search for a sign change to DROOTS.
//
// Work-array state (slots.h): TROOT0 = RWORK(51), the left end T0 of the next
// search (on a root return, the root); TLAST = RWORK(52), the time of the
// last return; NROOTEVAL = IWORK(39), root-function evaluations (set to 1 by
// the first evaluation of a JOB = 1 check); ROOTFOUND = IWORK(40), 1 when the
// previous call returned at a root (read by JOB = 2).
//
// The resolution of the search is HMINR = 100*UROUND*(|TN| + |H|) with
// H = PSI(1): roots closer than HMINR are not separated.
#pragma once

#include "dae/callbacks.h"

namespace vrfb::dae {

// State of one root search, kept between the reverse-communication calls of
// DROOTS within that search. The caller owns it (on its stack); a JFLAG = 0
// call initialises it.
struct RootSearchState {
  int imax = 0;       // function that drives the secant
  double tmax = 0.0;  // its ratio |R1/(R1 - R0)|
  double x2 = 0.0;    // last trial point
  double alpha = 1.0; // Illinois weight of the retained end
  int last = 0;       // 1: the right end moved last, 0: the left end
  int nxlast = 0;     // value of last before the latest move
  bool xroot = false; // bracket resolved: report a root at X1
  bool sgnchg = false;
  bool zroot = false;
};

// The moments of a root check (DRCHEK's JOB).
enum class RootCheckJob : int {
  Start = 1,         // the initial point of an integration
  Continuation = 2,  // the start of a continuation call
  AfterStep = 3,     // after each successful step
};
constexpr int jobCode(RootCheckJob job) { return static_cast<int>(job); }

// DRCHEK(JOB, RT, NRT, NEQ, TN, TOUT, Y, YP, PHI, LDPHI, PSI, KOLD, R0, R1,
// RX, JROOT, IRT, UROUND, INFO3, RWORK, IWORK, RPAR, IPAR, SENPAR).
//   JOB   1, 2 or 3 as above (any value other than 2 or 3 is taken as 1).
//   TN    time the integration has reached; TOUT the requested output time.
//   Y, YP overwritten with interpolated (or, for a tiny move past the
//         starting point, extrapolated) values at the points evaluated.
//   PHI, LDPHI, PSI, KOLD  the step history (interpolation uses order KOLD).
//   R0, R1, RX  NRT values each: R at T0, at the right end T1, at trials.
//   JROOT  out: 1 for the functions with a root at the returned point.
//   IRT   out: 0 no root; 1 a root at T0 = RWORK(51) (Y, YP interpolated
//         there, JROOT set); -1 (JOB = 1 only) some R_k is zero at the
//         initial point and still zero HMINR further.
//   INFO3 the caller's INFO(3): with 1 the whole step is searched; with 0 a
//         step past TOUT is searched only up to TOUT (the rest at the start
//         of the next call).
void DRCHEK(int JOB, RootFn RT, int NRT, int NEQ, double TN, double TOUT, double* Y, double* YP,
            double* PHI, int LDPHI, double* PSI, int KOLD, double* R0, double* R1, double* RX,
            int* JROOT, int& IRT, double UROUND, int INFO3, double* RWORK, int* IWORK,
            double* RPAR, int* IPAR, void* SENPAR);

// DROOTS(NRT, HMINR, JFLAG, X0, X1, R0, R1, RX, X, JROOT, S): locates the
// first root of R in [X0, X1] by the Illinois form of regula falsi, by
// reverse communication.
//   JFLAG in:  0 start a search with R0 = R(X0), R1 = R(X1) given;
//              1 RX holds R at the X returned by the previous call.
//   JFLAG out: 1 evaluate R at X into RX and call again;
//              2 a root at X (the end of the final bracket where the sign has
//                already changed; RX = R(X)); JROOT marks every function that
//                is zero at X or whose sign differs between the bracket ends;
//              3 no sign change, but some R_k is zero at X = X1 (RX = R1);
//                JROOT marks those;
//              4 no root: X = X1, RX = R1.
//   X0, X1, R0, R1 are moved inwards during the search. The function whose
//   linear interpolant crosses first drives the secant. sign(v) is -1 for
//   v < 0 and +1 otherwise; "zero" means exactly 0.
void DROOTS(int NRT, double HMINR, int& JFLAG, double& X0, double& X1, double* R0, double* R1,
            double* RX, double& X, int* JROOT, RootSearchState& S);

}  // namespace vrfb::dae
