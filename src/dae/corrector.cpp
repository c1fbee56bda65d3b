#include "dae/corrector.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "common/onebased.h"
#include "dae/iteration_matrix.h"
#include "dae/slots.h"
#include "dae/weights.h"
#include "linalg/pairs.h"

namespace vrfb::dae {

namespace {

// The matrix formed at CJMAT serves while CJ/CJMAT stays within
// [(1 - XRATE)/(1 + XRATE), its inverse]; the factor CONFAC of the Newton
// iteration makes up for the difference.
constexpr double XRATE = 0.25;
// Rate memory after a change of CJ or a new matrix: pessimistic, so that the
// first correction alone is trusted only when it is tiny.
constexpr double RATE_RESET = 100.0;
constexpr int MAXIT = 4;
constexpr int MULDEL = 1;
constexpr double RATE_LIMIT = 0.9;
// With INFO(25) = 2 the rate memory is still reset this often.
constexpr int REFORM_PERIOD = 20;

// Predictor: the history polynomial (columns 1..KP1 of phi, weights gamma
// for the derivative) extrapolated to the new time.
// Each component is summed over the columns in a register (two at a time),
// in the order of the columns, and stored once.
// Fixed > 0 is NEQ known when compiling (loops without control).
template <int Fixed>
void predictFixed(int count, int KP1, Mat1<double> phi, Vec1<double> gamma, Vec1<double> y,
                  Vec1<double> yprime) {
  const int NEQ = Fixed > 0 ? Fixed : count;
  int i = 1;
#pragma GCC unroll 8
  for (; i + 1 <= NEQ; i += 2) {
    Pair yi = loadPair(phi.at(i, 1));
    Pair ypi = splat(0.0);
    for (int j = 2; j <= KP1; ++j) {
      const Pair p = loadPair(phi.at(i, j));
      yi = yi + p;
      ypi = ypi + splat(gamma(j)) * p;
    }
    storePair(y.at(i), yi);
    storePair(yprime.at(i), ypi);
  }
  for (; i <= NEQ; ++i) {
    double yi = phi(i, 1);
    double ypi = 0.0;
    for (int j = 2; j <= KP1; ++j) {
      yi = yi + phi(i, j);
      ypi = ypi + gamma(j) * phi(i, j);
    }
    y(i) = yi;
    yprime(i) = ypi;
  }
}

void predict(int NEQ, int KP1, Mat1<double> phi, Vec1<double> gamma, Vec1<double> y,
             Vec1<double> yprime) {
  withFixedSize(NEQ, [&](auto fixed) {
    predictFixed<decltype(fixed)::value>(NEQ, KP1, phi, gamma, y, yprime);
  });
}

// CORRERR, and IDID where a cause is known, of a corrector that did not
// converge (ires and ier of the residual and of the matrix, newterr of the
// last iteration).
void failureCodes(int ires, int ier, int newterr, int& CORRERR, int& IDID) {
  if (ires > -2) {
    if (newterr == correrr::CONVERGED_TEST_FAILED) {
      CORRERR = correrr::CONVERGED_TEST_FAILED;
    } else {
      CORRERR = correrr::RETRY;
      if (ires < 0) IDID = idid::RES_FAILED;
      if (ier != 0) IDID = idid::MATRIX_SINGULAR;
    }
  } else {
    CORRERR = correrr::FATAL;
    IDID = idid::RES_STOPPED;
  }
}

}  // namespace

void DNEDD(double X, double* Y, double* YPRIME, int NEQ, ResFn RES, JacFn JAC, PsolFn PSOL,
           double H, double* WT, int JSTART, int& IDID, double* RPAR, int* IPAR, double* PHI,
           int LDPHI, double* GAMMA, double* SAVR, double* DELTA, double* E, double* WM,
           int* IWM, double CJ, double& CJMAT, double CJLAST, double& RATEMEM, double UROUND,
           double EPLI, double SQRTN, double RSQRTN, double EPCON, int& MATSTATE, int JFLG,
           int KP1, int NONNEG, int NTYPE, int& CORRERR, double CK, double* VT, double& ERR,
           const ExtArgs& EXT) {
  (void)JFLG;
  assert(NTYPE == 0 && "only the direct method is supported");
  Vec1 iwm(IWM);
  Vec1 y(Y), yprime(YPRIME), gamma(GAMMA);
  Mat1 phi(PHI, LDPHI);
  const int ny = iwm(iw::NSTATE);
  const int ntrail = extInfo(EXT, info::NTRAILING);
  const bool reformEveryStep = extInfo(EXT, info::REFORM_MATRIX) == 2;

  if (JSTART == 0) {
    CJMAT = CJ;
    MATSTATE = -1;
  }
  CORRERR = correrr::CONVERGED;
  const double temp1 = (1.0 - XRATE) / (1.0 + XRATE);
  const double temp2 = 1.0 / temp1;
  if (CJ / CJMAT < temp1 || CJ / CJMAT > temp2) MATSTATE = -1;
  if (CJ != CJLAST) RATEMEM = RATE_RESET;

  int ires = 0;
  int ier = 0;
  int newterr = correrr::CONVERGED;
  for (;;) {
    predict(NEQ, KP1, phi, gamma, y, yprime);
    // Corrections below 100 roundoffs of the predicted solution are noise.
    const double pnorm = DDWNRM(ny - ntrail, Y, WT, RPAR, IPAR);
    const double tolnew = 100.0 * UROUND * pnorm;

    ires = 0;
    DDSEN(RES, NEQ, X, Y, YPRIME, CJ, DELTA, ires, RPAR, IPAR, IWM, EXT);
    if (ires < 0) break;

    if (MATSTATE == -1 || reformEveryStep) {
      iwm(iw::NMATEVAL) += 1;
      if (MATSTATE == -1) {
        RATEMEM = RATE_RESET;
      } else if (iwm(iw::NSTEPS) % REFORM_PERIOD == 0) {
        RATEMEM = RATE_RESET;
      }
      MATSTATE = 0;
      ires = 0;
      DMATD(ny, X, Y, YPRIME, DELTA, CJ, H, ier, WT, E, WM, IWM, RES, ires, UROUND, JAC, RPAR,
            IPAR, EXT);
      CJMAT = CJ;
      if (ires < 0 || ier != 0) break;
    }

    const double confac = 2.0 / (1.0 + CJ / CJMAT);
    DNSD(X, Y, YPRIME, NEQ, ny, RES, PSOL, WT, RPAR, IPAR, SAVR, DELTA, E, WM, IWM, CJ, SQRTN,
         RSQRTN, EPLI, EPCON, RATEMEM, confac, tolnew, MULDEL, MAXIT, ires, newterr, CK, VT, ERR,
         NONNEG, EXT);

    // An old matrix may be what failed: try once more with a fresh one.
    if (MATSTATE != 0 && newterr == correrr::RETRY) {
      MATSTATE = -1;
      continue;
    }
    if (newterr == correrr::CONVERGED) {
      MATSTATE = 1;
      return;
    }
    break;
  }

  failureCodes(ires, ier, newterr, CORRERR, IDID);
  MATSTATE = 1;
}

void DNSD(double X, double* Y, double* YPRIME, int NEQ, int NY, ResFn RES, PsolFn PSOL,
          double* WT, double* RPAR, int* IPAR, double* SAVR, double* DELTA, double* E,
          double* WM, int* IWM, double CJ, double SQRTN, double RSQRTN, double EPLI, double EPCON,
          double& RATEMEM, double CONFAC, double TOLNEW, int MULDEL, int MAXIT, int& IRES,
          int& NEWTERR, double CK, double* VT, double& ERR, int NONNEG, const ExtArgs& EXT) {
  (void)SAVR;
  (void)SQRTN;
  (void)RSQRTN;
  (void)EPLI;
  Vec1 iwm(IWM);
  Vec1 y(Y), yprime(YPRIME), delta(DELTA), e(E);
  const int n = NY - extInfo(EXT, info::NTRAILING);

  int m = 0;
  int ncorr = 0;
  for (int i = 1; i <= NEQ; ++i) e(i) = 0.0;
  ERR = 0.0;
  double oldnrm = 0.0;
  bool converged = false;

  for (;;) {
    if (MULDEL == 1) scalePairs(n, CONFAC, DELTA);
    DSLVD(PSOL, n, DELTA, WM, IWM, RPAR, IPAR);
    ++ncorr;
    int i = 1;
    for (; i + 1 <= n; i += 2) {
      const Pair d = loadPair(delta.at(i));
      storePair(y.at(i), loadPair(y.at(i)) - d);
      storePair(e.at(i), loadPair(e.at(i)) - d);
      storePair(yprime.at(i), loadPair(yprime.at(i)) - splat(CJ) * d);
    }
    for (; i <= n; ++i) {
      y(i) = y(i) - delta(i);
      e(i) = e(i) - delta(i);
      yprime(i) = yprime(i) - CJ * delta(i);
    }
    const double delnrm = DDWNRM(n, DELTA, WT, RPAR, IPAR);
    if (m == 0) {
      oldnrm = delnrm;
      if (delnrm <= TOLNEW) {
        converged = true;
        break;
      }
    } else {
      // Geometric mean of the contraction over the corrections so far.
      // After one correction the mean is the ratio itself (the power 1 of
      // a number is that number exactly), without the call.
      const double ratio = delnrm / oldnrm;
      const double rate = m == 1 ? ratio : std::pow(ratio, 1.0 / m);
      if (rate > RATE_LIMIT) break;
      RATEMEM = rate / (1.0 - rate);
    }
    // RATEMEM*DELNRM bounds the distance still to go for a contraction.
    if (RATEMEM * delnrm <= EPCON) {
      converged = true;
      break;
    }
    m = m + 1;
    if (m >= MAXIT) break;
    IRES = 0;
    DDSEN(RES, NEQ, X, Y, YPRIME, CJ, DELTA, IRES, RPAR, IPAR, IWM, EXT);
    if (IRES < 0) break;
  }

  if (converged) {
    NEWTERR = correrr::CONVERGED;
    if (NONNEG == 1) {
      // Measure the negative part of the converged solution; a small one is
      // taken out of the error estimate, a large one fails the corrector.
      for (int i = 1; i <= n; ++i) delta(i) = std::min(y(i), 0.0);
      const double negnrm = DDWNRM(n, DELTA, WT, RPAR, IPAR);
      if (negnrm > EPCON) {
        NEWTERR = correrr::FATAL;
        return;
      }
      for (int i = 1; i <= n; ++i) e(i) = e(i) - delta(i);
    }
    ERR = DDWNRM(NY, E, VT, RPAR, IPAR);
    if (CK * ERR > 1.0) NEWTERR = correrr::CONVERGED_TEST_FAILED;
    iwm(iw::NNEWTON) += ncorr;
    return;
  }
  iwm(iw::NNEWTON) += ncorr;
  NEWTERR = (IRES <= -2) ? correrr::FATAL : correrr::RETRY;
}

}  // namespace vrfb::dae
