#include "dae/bdf_step.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "common/onebased.h"
#include "dae/interpolate.h"
#include "dae/slots.h"
#include "dae/weights.h"

namespace vrfb::dae {

namespace {

// Retries of one step after corrector failures before the step is given up.
constexpr int MAX_CONV_FAILS = 10;
// Error-test failures after which the order drops to 1.
constexpr int ORDER_RESET_FAILS = 3;

}  // namespace

void DDSTP(double& TCUR, double* Y, double* YPRIME, int NEQ, ResFn RES, JacFn JAC, PsolFn PSOL,
           double& H, double* WT, double* VT, int& JSTART, int& IDID, double* RPAR, int* IPAR,
           double* PHI, int LDPHI, double* SAVR, double* DELTA, double* E, double* WM, int* IWM,
           double* ALPHA, double* BETA, double* GAMMA, double* PSI, double* SIGMA, double& CJ,
           double& CJMAT, double& HPREV, double& RATEMEM, double HMIN, double UROUND,
           double EPLI, double SQRTN, double RSQRTN, double EPCON, int& STEPPHASE,
           int& MATSTATE, int JFLG, int& ORDER, int& ORDERPREV, int& NSAMEH, int NONNEG,
           int NTYPE, CorrectorFn NLS, const ExtArgs& EXT) {
  Vec1 iwm(IWM);
  Vec1 delta(DELTA), e(E);
  Vec1 alpha(ALPHA), beta(BETA), gamma(GAMMA), psi(PSI), sigma(SIGMA);
  Mat1 phi(PHI, LDPHI);
  const int maxord = iwm(iw::MAXORD);
  const int ny = iwm(iw::NSTATE);
  int& k = ORDER;

  const double xold = TCUR;
  int ncf = 0;
  int nef = 0;
  int correrr = 0;
  int knew = 0;
  double est = 0.0;
  double erkm1 = 0.0;
  double terk = 0.0;
  double terkm1 = 0.0;
  double r = 0.0;

  if (JSTART == 0) {
    k = 1;
    ORDERPREV = 0;
    HPREV = 0.0;
    psi(1) = H;
    CJ = 1.0 / H;
    STEPPHASE = 0;
    NSAMEH = 0;
  }

  for (;;) {  // one attempt per pass
    // Coefficients of the variable-step formula. They depend only on the
    // last k+1 step sizes, so after k+1 steps of the same size they stay.
    if (H != HPREV || k != ORDERPREV) NSAMEH = 0;
    NSAMEH = std::min(NSAMEH + 1, ORDERPREV + 2);
    const int kp1 = k + 1;
    if (kp1 >= NSAMEH) {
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

    // The fixed leading coefficient -ALPHAS/H, and the error constant CK
    // that compares the variable-step formula with the fixed-step one.
    double alphas = 0.0;
    double alpha0 = 0.0;
    for (int j = 1; j <= k; ++j) {
      alphas = alphas - 1.0 / j;
      alpha0 = alpha0 - alpha(j);
    }
    const double cjlast = CJ;
    CJ = -alphas / H;
    const double ck = std::max(std::fabs(alpha(kp1) + alphas - alpha0), alpha(kp1));

    // Modified divided differences rescaled to the new step.
    for (int j = NSAMEH + 1; j <= kp1; ++j) {
      for (int i = 1; i <= NEQ; ++i) phi(i, j) = beta(j) * phi(i, j);
    }

    TCUR = TCUR + H;
    IDID = 1;

    double err = 0.0;
    NLS(TCUR, Y, YPRIME, NEQ, RES, JAC, PSOL, H, WT, JSTART, IDID, RPAR, IPAR, PHI, LDPHI,
        GAMMA, SAVR, DELTA, E, WM, IWM, CJ, CJMAT, cjlast, RATEMEM, UROUND, EPLI, SQRTN, RSQRTN,
        EPCON, MATSTATE, JFLG, kp1, NONNEG, NTYPE, correrr, ck, VT, err, EXT);

    if (correrr == 0 || correrr == -2) {
      // Local error estimates at the orders k, k-1 and k-2, each also scaled
      // by its order to compare the error per order of accuracy.
      const double erk = sigma(k + 1) * err;
      terk = (k + 1) * erk;
      knew = k;
      est = erk;
      if (k > 1) {
        for (int i = 1; i <= NEQ; ++i) delta(i) = phi(i, kp1) + e(i);
        erkm1 = sigma(k) * DDWNRM(ny, DELTA, VT, RPAR, IPAR);
        terkm1 = k * erkm1;
        if (k > 2) {
          for (int i = 1; i <= NEQ; ++i) delta(i) = phi(i, k) + delta(i);
          const double erkm2 = sigma(k - 1) * DDWNRM(ny, DELTA, VT, RPAR, IPAR);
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

      if (ck * err <= 1.0) {
        // The step is accepted.
        IDID = 1;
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
          if (knew == k - 1) {
            k = k - 1;
            est = erkm1;
          } else if (!(k == maxord || kdiff == 1 || kp1 >= NSAMEH)) {
            // Only after k+2 steps at one size is the difference of order
            // k+2 meaningful enough to judge a higher order.
            for (int i = 1; i <= NEQ; ++i) delta(i) = e(i) - phi(i, k + 2);
            const double erkp1 = DDWNRM(ny, DELTA, VT, RPAR, IPAR) / (k + 2);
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
          // Step size for the new order from its error estimate, changed
          // only by a factor 2 up or by 0.5 to 0.9 down to avoid chatter.
          r = std::pow(2.0 * est + 0.0001, -1.0 / (k + 1));
          if (r >= 2.0) {
            H = 2.0 * H;
          } else if (r <= 1.0) {
            r = std::max(0.5, std::min(0.9, r));
            H = H * r;
          }
        }

        // New history: the correction enters as the newest difference.
        const int k1 = ORDERPREV + 1;
        if (ORDERPREV != maxord) {
          for (int i = 1; i <= NEQ; ++i) phi(i, k1 + 1) = e(i);
        }
        for (int i = 1; i <= NEQ; ++i) phi(i, k1) = phi(i, k1) + e(i);
        for (int j = k1 - 1; j >= 1; --j) {
          for (int i = 1; i <= NEQ; ++i) phi(i, j) = phi(i, j) + phi(i, j + 1);
        }
        JSTART = 1;
        return;
      }
    }

    // The attempt failed: restore the history and the step-size sums.
    STEPPHASE = 1;
    TCUR = xold;
    for (int j = NSAMEH + 1; j <= kp1; ++j) {
      const double temp = 1.0 / beta(j);
      for (int i = 1; i <= NEQ; ++i) phi(i, j) = temp * phi(i, j);
    }
    for (int j = 2; j <= kp1; ++j) psi(j - 1) = psi(j) - H;

    bool giveUp = false;
    if (correrr == 1 || correrr == -1) {
      iwm(iw::NCONVFAIL) += 1;
      if (correrr == -1) {
        giveUp = true;
      } else {
        ncf = ncf + 1;
        r = 0.25;
        H = H * r;
        if (ncf >= MAX_CONV_FAILS || std::fabs(H) < HMIN) {
          if (IDID == 1) IDID = -7;
          if (nef >= ORDER_RESET_FAILS) IDID = -9;
          giveUp = true;
        }
      }
    } else {
      nef = nef + 1;
      iwm(iw::NERRFAIL) += 1;
      if (nef == 1) {
        // First failure: a step size from the estimate, with a safety factor.
        k = knew;
        r = 0.9 * std::pow(2.0 * est + 0.0001, -1.0 / (k + 1));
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
      if (std::fabs(H) < HMIN) {
        IDID = -6;
        giveUp = true;
      }
    }

    if (giveUp) {
      DDATRP(TCUR, TCUR, Y, YPRIME, NEQ, LDPHI, k, PHI, PSI);
      JSTART = 1;
      if (IDID >= 0) IDID = -7;
      return;
    }

    // Before any step is accepted the history is y and h*y': rescale the
    // second column to the new step size.
    if (ORDERPREV == 0) {
      psi(1) = H;
      for (int i = 1; i <= NEQ; ++i) phi(i, 2) = r * phi(i, 2);
    }
  }
}

}  // namespace vrfb::dae
