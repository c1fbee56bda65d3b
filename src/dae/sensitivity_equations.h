// The sensitivity equations inside the integrator: their residuals, the
// staggered corrector that solves them after each converged step of the
// state, and their consistent initial values. Internal to the integrator;
// callers describe their parameters through sensitivities.h and ddaeint.h.
//
// Y and YPRIME hold NEQ = NY*(NP+1) values: the state, then the NP
// sensitivity blocks s_j, s_j' of NY values each. RES is called with the
// state only; everything evaluated for the sensitivities is counted in
// IWORK(NSENSEVAL), never in the state's counters, so that the state's
// statistics are those of the same integration without sensitivities.
#pragma once

#include "dae/callbacks.h"
#include "dae/corrector.h"
#include "dae/layout.h"
#include "dae/residual_wrapper.h"
#include "dae/sensitivities.h"

namespace vrfb::dae {

// The largest DDWNRM of NBLOCKS consecutive blocks of N entries of V, each
// with its own weights (RWT has NBLOCKS*N entries as well); NaN when some
// block's norm is NaN. The norm of an integration with sensitivities, in
// which the state and each sensitivity must meet their tolerances on their
// own: a smooth sensitivity cannot dilute the state's error, nor the reverse.
double blockNorm(int NBLOCKS, int N, const double* V, const double* RWT);

// The sensitivity residuals G_j = F_y s_j + F_y' s_j' + dF/dp_j at one state
// (T, Y, YPRIME) for trial sensitivities, formed by the method of INFO(20)
// (sensitivities.h). Lives for one corrector solve; the state must not change
// between atState and the evaluations.
class SensitivityResiduals {
 public:
  SensitivityResiduals(ResFn RES, int* IWORK, double* RPAR, int* IPAR, const ExtArgs& EXT,
                       double UROUND);

  // Fixes the state and makes what the method needs there once: the residual
  // at the state (the differences) and dF/dp (method 1). WT are the inverted
  // error weights of the state (NY values), which scale the increments.
  // Returns IRES (0, or what RES or DFDP returned when negative).
  int atState(double T, double* Y, double* YPRIME, double CJ, const double* WT);

  // G_j for the NP blocks S, SPRIME into G (NP*NY values); IRES as above.
  int evaluate(const double* S, const double* SPRIME, double* G);

  int np() const { return np_; }
  int ny() const { return ny_; }

 private:
  double increment(int j, const double* s, const double* sprime) const;
  int difference(int j, const double* s, const double* sprime, double* g);
  void count() { iwork_[iw_nsenseval_] += 1; }

  ResFn RES_;
  int* iwork_;
  int iw_nsenseval_;
  double* RPAR_;
  int* IPAR_;
  void* SENPAR_;
  const SensitivityProblem& problem_;
  SensitivityWork work_;
  int ny_;
  int np_;
  int method_;
  double squr_;
  double T_ = 0.0;
  double CJ_ = 0.0;
  double* Y_ = nullptr;
  double* YPRIME_ = nullptr;
  const double* WT_ = nullptr;
};

// DNEDS: the corrector of a step with sensitivities (CorrectorFn, corrector.h).
// It solves the state by DNEDD; when that converges it solves the linear
// sensitivity corrector at the converged state with the same factored
// iteration matrix (and the same factor CONFAC = 2/(1 + CJ/CJMAT)):
// s_j = s_j,pred + d_j, s_j' = s_j',pred + CJ*d_j, iterating
// d <- d - CONFAC * J^-1 G(s, s') until the state's convergence test holds on
// the largest block norm of the corrections (the first correction at most
// 100 roundoffs of the sensitivities, or rate/(1-rate) times a correction at
// most EPCON, at most 4 corrections, a rate above 0.9 failing; the rate
// memory starts from the state's RATEMEM, which it leaves alone). E receives
// the sensitivities' corrections too, so that the history takes them in.
// When the step's matrix does not bring them down so (a matrix kept from an
// earlier step or formed at another CJ, and sensitivities whose prediction
// the error test does not control), the iteration goes on with the
// sensitivities' own matrix, formed at the converged state and CJ in the
// sensitivity area: the state's matrix, rate memory and steps stay exactly
// as without sensitivities. Only when that fails as well, or a residual
// routine returns IRES < 0, does the attempt fail like a state corrector
// failure (CORRERR = 1, IDID = -10 for IRES = -1; CORRERR = -1, IDID = -11
// for IRES <= -2), and the step is retried smaller.
// ERR: with EXT.ERRBLOCKS > 1 the largest of the state's ERR and the block
// norms of the sensitivities' corrections with the weights VT, and
// CORRERR = -2 when CK*ERR > 1.
void DNEDS(double X, double* Y, double* YPRIME, int NEQ, ResFn RES, JacFn JAC, PsolFn PSOL,
           double H, double* WT, int JSTART, int& IDID, double* RPAR, int* IPAR, double* PHI,
           int LDPHI, double* GAMMA, double* SAVR, double* DELTA, double* E, double* WM,
           int* IWM, double CJ, double& CJMAT, double CJLAST, double& RATEMEM, double UROUND,
           double EPLI, double SQRTN, double RSQRTN, double EPCON, int& MATSTATE, int JFLG,
           int KP1, int NONNEG, int NTYPE, int& CORRERR, double CK, double* VT, double& ERR,
           const ExtArgs& EXT);

// Consistent initial sensitivities at the consistent state (T, Y, YPRIME),
// after the state's own initial values, for ICOPT = INFO(11) 1 or 2: with 1
// the algebraic components of each s_j (ID(i) < 0) and the derivatives of the
// differential ones are computed from the given differential values of s_j,
// with 2 all of s_j from the given s_j'. The unknowns solve G_j = 0 by
// iteration on the initial-value matrix of the state, formed afresh at the
// state (finite differences with the scaling step of the sign of H0 under
// ICOPT = 1, the caller's JAC with CJ = 1/H0, F_y with CJ = 0 under
// ICOPT = 2), until the largest block norm of a correction (times |CJ|*TDIST
// when ALLDIFF = 1) is at most EPCONI, or has stopped shrinking (to more
// than half the one before) at most EPCON: the noise floor of differenced
// residuals (methods 0 and 1), which no iteration lowers and which lies
// within the step corrector's own bound; at most MXNIT*MXNJ corrections.
// DELTA, E and WM are work space (the first step forms its own matrix
// again). Returns IDID: 1 done; -12 the iteration did not converge or a
// residual routine returned IRES = -1; -8 the matrix is singular; -11 a
// residual routine returned IRES <= -2.
int sensitivityInitialValues(double T, double* Y, double* YPRIME, int ICOPT, const int* ID,
                             ResFn RES, JacFn JAC, double H0, double* WT, double* DELTA,
                             double* E, double* WM, int* IWORK, double UROUND, double EPCON,
                             double EPCONI, double TDIST, int ALLDIFF, double* RPAR, int* IPAR,
                             const ExtArgs& EXT);

}  // namespace vrfb::dae
