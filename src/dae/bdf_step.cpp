#include "dae/bdf_step.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "common/onebased.h"
#include "dae/interpolate.h"
#include "dae/sensitivity_equations.h"
#include "dae/slots.h"
#include "dae/weights.h"
#include "linalg/pairs.h"

namespace vrfb::dae {

namespace {

// Retries of one step after corrector failures before the step is given up.
constexpr int MAX_CONV_FAILS = 10;
// Error-test failures after which the order drops to 1.
constexpr int ORDER_RESET_FAILS = 3;

// Added to twice an error estimate before the step-size ratio
// (2*EST + ESTIMATE_FLOOR)^(-1/(k+1)) is formed from it, so that a vanishing
// estimate still gives a finite ratio.
constexpr double ESTIMATE_FLOOR = 0.0001;

// Element-by-element updates of NEQ components (two at a time, each
// rounded on its own).
// scaleColumn: x <- t*x.
void scaleColumn(int n, double t, double* x) {
  withFixedSize(n, [&](auto fixed) { scalePairs<decltype(fixed)::value>(n, t, x); });
}
// addColumns: z <- x + y (z may be x or y).
void addColumns(int n, const double* x, const double* y, double* z) {
  withFixedSize(n, [&](auto fixed) { addPairs<decltype(fixed)::value>(n, x, y, z); });
}

// One call of DDSTP: the quantities the step works on, as 1-based views,
// and the values local to the call (the failure counts, the error estimates
// of the attempt, the factor of the last step-size change). The corrector
// call itself stays in DDSTP, which has all its arguments.
class BdfStep {
 public:
  BdfStep(double& TCUR, double* Y, double* YPRIME, int NEQ, double& H, double* VT, int& JSTART,
          int& IDID, double* RPAR, int* IPAR, double* PHI, int LDPHI, double* DELTA, double* E,
          int* IWM, double* ALPHA, double* BETA, double* GAMMA, double* PSI, double* SIGMA,
          double& CJ, double& HPREV, double HMIN, int& STEPPHASE, int& ORDER, int& ORDERPREV,
          int& NSAMEH, int ERRBLOCKS)
      : TCUR(TCUR), Y(Y), YPRIME(YPRIME), NEQ(NEQ), H(H), VT(VT), JSTART(JSTART), IDID(IDID),
        RPAR(RPAR), IPAR(IPAR), PHI(PHI), LDPHI(LDPHI), DELTA(DELTA), PSI(PSI), CJ(CJ),
        HPREV(HPREV), HMIN(HMIN), STEPPHASE(STEPPHASE), k(ORDER), ORDERPREV(ORDERPREV),
        NSAMEH(NSAMEH), iwm(IWM), delta(DELTA), e(E), alpha(ALPHA), beta(BETA), gamma(GAMMA),
        psi(PSI), sigma(SIGMA), phi(PHI, LDPHI), maxord(iwm(iw::MAXORD)), ny(iwm(iw::NSTATE)),
        errblocks(ERRBLOCKS), xold(TCUR) {}

  void startIntegration();
  double beginAttempt();
  int attemptOrderPlus1() const { return kp1; }
  double errorConstant() const { return ck; }
  void errorEstimates(double err);
  void accept();
  bool retryAfterFailure(int correrr);

 private:
  void updateCoefficients();
  double leadingCoefficient();
  void chooseOrder(int kdiff);
  void chooseStepSize();
  void updateHistory();
  void restoreHistory();
  bool afterCorrectorFailure(int correrr);
  bool afterErrorTestFailure();
  void giveUp();
  void prepareRetry();
  // The error norm of DELTA: the state's, or with the sensitivities in the
  // error test the largest of the blocks' norms.
  double weightedNorm() const {
    if (errblocks == 1) return DDWNRM(ny, DELTA, VT, RPAR, IPAR);
    return blockNorm(errblocks, ny, DELTA, VT);
  }

  double& TCUR;
  double* const Y;
  double* const YPRIME;
  const int NEQ;
  double& H;
  double* const VT;
  int& JSTART;
  int& IDID;
  double* const RPAR;
  int* const IPAR;
  double* const PHI;
  const int LDPHI;
  double* const DELTA;
  double* const PSI;
  double& CJ;
  double& HPREV;
  const double HMIN;
  int& STEPPHASE;
  int& k;  // the order
  int& ORDERPREV;
  int& NSAMEH;
  Vec1<int> iwm;
  Vec1<double> delta, e, alpha, beta, gamma, psi, sigma;
  Mat1<double> phi;
  const int maxord;
  const int ny;
  const int errblocks;

  const double xold;  // the time on entry, restored after a failed attempt
  int ncf = 0;        // corrector failures of this step
  int nef = 0;        // error-test failures of this step
  int kp1 = 0;        // order of the attempt plus 1
  double ck = 0.0;    // error constant of the attempt
  // Order suggested by the estimates, and the estimate for it; the
  // estimates at the orders k and k-1, also scaled by their orders.
  int knew = 0;
  double est = 0.0;
  double erkm1 = 0.0;
  double terk = 0.0;
  double terkm1 = 0.0;
  double r = 0.0;  // factor of the last change of H
};

// First step of an integration: order 1 from y and h*y'.
void BdfStep::startIntegration() {
  k = 1;
  ORDERPREV = 0;
  HPREV = 0.0;
  psi(1) = H;
  CJ = 1.0 / H;
  STEPPHASE = 0;
  NSAMEH = 0;
}

// Coefficients of the attempt, the history rescaled to the new step, and
// the time advanced to TCUR + H. Returns the CJ of the previous attempt.
double BdfStep::beginAttempt() {
  updateCoefficients();
  const double cjlast = leadingCoefficient();
  // Modified divided differences rescaled to the new step.
  for (int j = NSAMEH + 1; j <= kp1; ++j) scaleColumn(NEQ, beta(j), phi.at(1, j));
  TCUR = TCUR + H;
  IDID = idid::STEP_TAKEN;
  return cjlast;
}

// Coefficients of the variable-step formula. They depend only on the last
// k+1 step sizes, so after k+1 steps of the same size they stay.
void BdfStep::updateCoefficients() {
  if (H != HPREV || k != ORDERPREV) NSAMEH = 0;
  NSAMEH = std::min(NSAMEH + 1, ORDERPREV + 2);
  kp1 = k + 1;
  if (kp1 < NSAMEH) return;
  beta(1) = 1.0;
  alpha(1) = 1.0;
  double temp1 = H;
  gamma(1) = 0.0;
  sigma(1) = 1.0;
  for (int j = 2; j <= kp1; ++j) {
    const double temp2 = psi(j - 1);
    psi(j - 1) = temp1;
    beta(j) = beta(j - 1) * psi(j - 1) / temp2;
    temp1 = temp2 + H;
    alpha(j) = H / temp1;
    sigma(j) = (j - 1) * sigma(j - 1) * alpha(j);
    gamma(j) = gamma(j - 1) + alpha(j - 1) / H;
  }
  psi(kp1) = temp1;
}

// The fixed leading coefficient CJ = -ALPHAS/H, and the error constant CK
// that compares the variable-step formula with the fixed-step one. Returns
// the CJ it replaces.
double BdfStep::leadingCoefficient() {
  double alphas = 0.0;
  double alpha0 = 0.0;
  for (int j = 1; j <= k; ++j) {
    alphas = alphas - 1.0 / j;
    alpha0 = alpha0 - alpha(j);
  }
  const double cjlast = CJ;
  CJ = -alphas / H;
  ck = std::max(std::fabs(alpha(kp1) + alphas - alpha0), alpha(kp1));
  return cjlast;
}

// Local error estimates at the orders k, k-1 and k-2 from the corrector's
// norm ERR of E, each also scaled by its order to compare the error per
// order of accuracy; the order they suggest goes to KNEW.
void BdfStep::errorEstimates(double err) {
  const double erk = sigma(k + 1) * err;
  terk = (k + 1) * erk;
  knew = k;
  est = erk;
  if (k <= 1) return;
  addColumns(NEQ, phi.at(1, kp1), e.at(1), delta.at(1));
  erkm1 = sigma(k) * weightedNorm();
  terkm1 = k * erkm1;
  if (k > 2) {
    addColumns(NEQ, phi.at(1, k), delta.at(1), delta.at(1));
    const double erkm2 = sigma(k - 1) * weightedNorm();
    const double terkm2 = (k - 1) * erkm2;
    if (std::max(terkm1, terkm2) <= terk) {
      knew = k - 1;
      est = erkm1;
    }
  } else if (terkm1 <= 0.5 * terk) {
    knew = k - 1;
    est = erkm1;
  }
}

// The attempt passed the error test: count it, choose the order and step
// size of the next step, and take the correction into the history.
void BdfStep::accept() {
  IDID = idid::STEP_TAKEN;
  iwm(iw::NSTEPS) += 1;
  const int kdiff = k - ORDERPREV;
  ORDERPREV = k;
  HPREV = H;
  if (knew == k - 1 || k == maxord) STEPPHASE = 1;

  if (STEPPHASE == 0) {
    // Start-up: raise order and step size until the estimates object.
    k = k + 1;
    H = 2.0 * H;
  } else {
    chooseOrder(kdiff);
    chooseStepSize();
  }
  updateHistory();
  JSTART = 1;
}

// The order of the next step: one lower when the estimates say so; one
// higher only after k+2 steps at one size, when the difference of order k+2
// is meaningful enough to judge it and the order did not just change.
void BdfStep::chooseOrder(int kdiff) {
  if (knew == k - 1) {
    k = k - 1;
    est = erkm1;
    return;
  }
  if (k == maxord || kdiff == 1 || kp1 >= NSAMEH) return;
  for (int i = 1; i <= NEQ; ++i) delta(i) = e(i) - phi(i, k + 2);
  const double erkp1 = weightedNorm() / (k + 2);
  const double terkp1 = (k + 2) * erkp1;
  if (k > 1) {
    if (terkm1 <= std::min(terk, terkp1)) {
      k = k - 1;
      est = erkm1;
    } else if (!(terkp1 >= terk || k == maxord)) {
      k = k + 1;
      est = erkp1;
    }
  } else if (terkp1 < 0.5 * terk) {
    k = 2;
    est = erkp1;
  }
}

// Step size for the new order from its error estimate, changed only by a
// factor 2 up or by 0.5 to 0.9 down to avoid chatter.
void BdfStep::chooseStepSize() {
  r = std::pow(2.0 * est + ESTIMATE_FLOOR, -1.0 / (k + 1));
  if (r >= 2.0) {
    H = 2.0 * H;
  } else if (r <= 1.0) {
    r = std::max(0.5, std::min(0.9, r));
    H = H * r;
  }
}

// New history: the correction enters as the newest difference of the order
// just used.
void BdfStep::updateHistory() {
  const int k1 = ORDERPREV + 1;
  if (ORDERPREV != maxord) {
    for (int i = 1; i <= NEQ; ++i) phi(i, k1 + 1) = e(i);
  }
  addColumns(NEQ, phi.at(1, k1), e.at(1), phi.at(1, k1));
  for (int j = k1 - 1; j >= 1; --j) addColumns(NEQ, phi.at(1, j), phi.at(1, j + 1), phi.at(1, j));
}

// The attempt failed (corrector result correrr): the history is restored
// and H reduced. True when the step is tried again, false when it has been
// given up (Y, YPRIME then hold the last accepted point).
bool BdfStep::retryAfterFailure(int correrr) {
  restoreHistory();
  const bool corrector = correrr == correrr::RETRY || correrr == correrr::FATAL;
  if (corrector ? afterCorrectorFailure(correrr) : afterErrorTestFailure()) {
    prepareRetry();
    return true;
  }
  giveUp();
  return false;
}

// Undoes the rescaling of the history and the step-size sums of the
// attempt.
void BdfStep::restoreHistory() {
  STEPPHASE = 1;
  TCUR = xold;
  for (int j = NSAMEH + 1; j <= kp1; ++j) scaleColumn(NEQ, 1.0 / beta(j), phi.at(1, j));
  for (int j = 2; j <= kp1; ++j) psi(j - 1) = psi(j) - H;
}

// A quarter of the step after a corrector failure, at most MAX_CONV_FAILS
// times and not below HMIN. True to retry.
bool BdfStep::afterCorrectorFailure(int correrr) {
  iwm(iw::NCONVFAIL) += 1;
  if (correrr == correrr::FATAL) return false;
  ncf = ncf + 1;
  r = 0.25;
  H = H * r;
  // Written as the test for giving up, so that a NaN step size retries.
  if (!(ncf >= MAX_CONV_FAILS || std::fabs(H) < HMIN)) return true;
  if (IDID == idid::STEP_TAKEN) IDID = idid::CORRECTOR_FAILED;
  if (nef >= ORDER_RESET_FAILS) IDID = idid::CORRECTOR_AND_ERROR_TEST_FAILED;
  return false;
}

// A smaller step after an error-test failure: the first from the estimate
// with a safety factor, later ones a quarter, from the third on at order 1.
// True to retry; false when H falls below HMIN.
bool BdfStep::afterErrorTestFailure() {
  nef = nef + 1;
  iwm(iw::NERRFAIL) += 1;
  if (nef == 1) {
    k = knew;
    r = 0.9 * std::pow(2.0 * est + ESTIMATE_FLOOR, -1.0 / (k + 1));
    r = std::max(0.25, std::min(0.9, r));
    H = H * r;
  } else if (nef == 2) {
    k = knew;
    r = 0.25;
    H = H * r;
  } else {
    k = 1;
    r = 0.25;
    H = H * r;
  }
  if (!(std::fabs(H) < HMIN)) return true;  // a NaN step size retries, as above
  IDID = idid::ERROR_TEST_FAILED;
  return false;
}

// The step ends without success at the last accepted point, interpolated
// from the unchanged history.
void BdfStep::giveUp() {
  DDATRP(TCUR, TCUR, Y, YPRIME, NEQ, LDPHI, k, PHI, PSI);
  JSTART = 1;
  if (IDID >= 0) IDID = idid::CORRECTOR_FAILED;
}

// Before any step is accepted the history is y and h*y': rescale the second
// column to the new step size.
void BdfStep::prepareRetry() {
  if (ORDERPREV != 0) return;
  psi(1) = H;
  scaleColumn(NEQ, r, phi.at(1, 2));
}

}  // namespace

void DDSTP(double& TCUR, double* Y, double* YPRIME, int NEQ, ResFn RES, JacFn JAC, PsolFn PSOL,
           double& H, double* WT, double* VT, int& JSTART, int& IDID, double* RPAR, int* IPAR,
           double* PHI, int LDPHI, double* SAVR, double* DELTA, double* E, double* WM, int* IWM,
           double* ALPHA, double* BETA, double* GAMMA, double* PSI, double* SIGMA, double& CJ,
           double& CJMAT, double& HPREV, double& RATEMEM, double HMIN, double UROUND,
           double EPLI, double SQRTN, double RSQRTN, double EPCON, int& STEPPHASE,
           int& MATSTATE, int JFLG, int& ORDER, int& ORDERPREV, int& NSAMEH, int NONNEG,
           int NTYPE, CorrectorFn NLS, const ExtArgs& EXT) {
  BdfStep step(TCUR, Y, YPRIME, NEQ, H, VT, JSTART, IDID, RPAR, IPAR, PHI, LDPHI, DELTA, E, IWM,
               ALPHA, BETA, GAMMA, PSI, SIGMA, CJ, HPREV, HMIN, STEPPHASE, ORDER, ORDERPREV,
               NSAMEH, EXT.ERRBLOCKS);
  if (JSTART == 0) step.startIntegration();
  for (;;) {  // one attempt per pass
    const double cjlast = step.beginAttempt();
    int correrr = correrr::CONVERGED;
    double err = 0.0;
    NLS(TCUR, Y, YPRIME, NEQ, RES, JAC, PSOL, H, WT, JSTART, IDID, RPAR, IPAR, PHI, LDPHI,
        GAMMA, SAVR, DELTA, E, WM, IWM, CJ, CJMAT, cjlast, RATEMEM, UROUND, EPLI, SQRTN, RSQRTN,
        EPCON, MATSTATE, JFLG, step.attemptOrderPlus1(), NONNEG, NTYPE, correrr,
        step.errorConstant(), VT, err, EXT);
    if (correrr == correrr::CONVERGED || correrr == correrr::CONVERGED_TEST_FAILED) {
      step.errorEstimates(err);
      if (step.errorConstant() * err <= 1.0) {
        step.accept();
        return;
      }
    }
    if (!step.retryAfterFailure(correrr)) return;
  }
}

}  // namespace vrfb::dae
