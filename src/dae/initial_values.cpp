#include "dae/initial_values.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "common/onebased.h"
#include "dae/iteration_matrix.h"
#include "dae/slots.h"
#include "dae/weights.h"
#include "linalg/lu.h"

namespace vrfb::dae {

namespace {

// Reduction of the scaling step between attempts. (The index-two variants,
// which would enlarge it, are not supported.)
constexpr double RHCUT = 0.1;
// A Newton iteration that contracted at least this well when it ran out of
// iterations is worth a fresh matrix at its iterate.
constexpr double RATEMX = 0.8;
// Sufficient-decrease factor of the line search.
constexpr double ALPHA_LS = 0.0001;
// Largest relative change of a strictly constrained component per step.
constexpr double RLX = 0.4;

// Matrix kinds whose entries come from the caller's JAC.
bool callersMatrix(int kind) { return kind == 1 || kind == 5; }

// Which of (y, y') a column of the initial-value matrix perturbs: under
// ICOPT = 1 the unknown of a differential component is its derivative.
bool perturbsDerivative(int icopt, const int* ID, int i) {
  assert(icopt == 1);
  (void)icopt;
  return ID[i - 1] > 0;
}

double scaledNorm(double nrm, double CJ, double TDIST, int ALLDIFF) {
  if (ALLDIFF == 1) return nrm * std::fabs(CJ) * TDIST;
  return nrm;
}

}  // namespace

void DDASIC(double T, double* Y, double* YPRIME, int NEQ, int ICOPT, const int* ID, ResFn RES,
            JacFn JAC, PsolFn PSOL, double H0, double* WT, int NIC, int& IDID, double* RPAR,
            int* IPAR, double* PHI, double* DELTA, double* E, double* YIC, double* YPIC,
            double* WM, int* IWM, double UROUND, double EPLI, double SQRTN, double RSQRTN,
            double EPCONI, double TDIST, int ALLDIFF, double STPTOL, int JFLG, int ICNFLG,
            const int* ICNSTR, IcAttemptFn NLSIC, const ExtArgs& EXT) {
  (void)NIC;
  Vec1 iwm(IWM);
  Vec1 y(Y), yprime(YPRIME);
  Mat1 phi(PHI, NEQ);
  const int mxnh = iwm(iw::MXNH);

  IDID = idid::STEP_TAKEN;
  int nh = 1;
  for (int i = 1; i <= NEQ; ++i) {
    phi(i, 1) = y(i);
    phi(i, 2) = yprime(i);
  }

  // Scaling step of the first attempt. With finite differences under
  // ICOPT = 1 the matrix columns are CJ*dF/dy' and dF/dy, so only the sign
  // of H0 matters; the caller's matrix dF/dy + CJ*dF/dy' is an implicit
  // Euler matrix of step H0.
  double h = 0.0;
  double cj = 0.0;
  if (ICOPT == 2) {
    h = H0;
    cj = 0.0;
  } else if (callersMatrix(iwm(iw::MATKIND)) || ICOPT == 3 || ICOPT == 4 || ICOPT == 6) {
    h = H0;
    cj = 1.0 / H0;
  } else {
    h = (H0 >= 0.0) ? 1.0 : -1.0;
    cj = h;
  }

  for (;;) {
    int iernls = 0;
    NLSIC(T, Y, YPRIME, NEQ, ICOPT, ID, RES, JAC, PSOL, h, WT, IDID, RPAR, IPAR, DELTA, E, YIC,
          YPIC, WM, IWM, cj, UROUND, EPLI, SQRTN, RSQRTN, EPCONI, TDIST, ALLDIFF, STPTOL, JFLG,
          ICNFLG, ICNSTR, iernls, EXT);
    if (IDID < 0) return;
    if (iernls == 0) return;

    iwm(iw::NCONVFAIL) += 1;
    if (iernls == -1 || ICOPT == 2 || nh == mxnh) break;
    // A smaller scaling step weights the derivatives more and brings the
    // problem closer to the identity.
    nh = nh + 1;
    h = h * RHCUT;
    cj = 1.0 / h;
    if (iernls == 2) {
      for (int i = 1; i <= NEQ; ++i) {
        y(i) = phi(i, 1);
        yprime(i) = phi(i, 2);
      }
    }
  }
  IDID = (ICOPT == 5) ? idid::IC_SECOND_PASS_FAILED : idid::INITIAL_VALUES_FAILED;
}

void DDASID(double T, double* Y, double* YPRIME, int NEQ, int ICOPT, const int* ID, ResFn RES,
            JacFn JAC, PsolFn PSOL, double H, double* WT, int& IDID, double* RPAR, int* IPAR,
            double* DELTA, double* E, double* YIC, double* YPIC, double* WM, int* IWM,
            double CJ, double UROUND, double EPLI, double SQRTN, double RSQRTN, double EPCONI,
            double TDIST, int ALLDIFF, double STPTOL, int JFLG, int ICNFLG, const int* ICNSTR,
            int& IERNLS, const ExtArgs& EXT) {
  (void)PSOL;
  (void)EPLI;
  (void)SQRTN;
  (void)RSQRTN;
  (void)JFLG;
  Vec1 iwm(IWM);
  const int mxnit = iwm(iw::MXNIT);
  const int mxnj = iwm(iw::MXNJ);
  const bool ordinaryMatrix =
      ICOPT == 2 || ICOPT == 6 || callersMatrix(iwm(iw::MATKIND));

  int nj = 0;
  IERNLS = 0;
  int ires = 0;
  int ier = 0;
  for (;;) {
    ires = 0;
    DDSEN(RES, NEQ, T, Y, YPRIME, CJ, DELTA, ires, RPAR, IPAR, IWM, EXT);
    if (ires < 0) break;

    nj = nj + 1;
    iwm(iw::NMATEVAL) += 1;
    if (ordinaryMatrix) {
      DMATD(NEQ, T, Y, YPRIME, DELTA, CJ, H, ier, WT, E, WM, IWM, RES, ires, UROUND, JAC, RPAR,
            IPAR, EXT);
    } else {
      DMATID(NEQ, T, Y, YPRIME, DELTA, CJ, H, ier, WT, E, WM, IWM, RES, ires, UROUND, RPAR, IPAR,
             ICOPT, ID, EXT);
    }
    if (ires < 0 || ier != 0) break;

    int iernew = 0;
    DNSID(T, Y, YPRIME, NEQ, ICOPT, ID, RES, WT, RPAR, IPAR, DELTA, E, YIC, YPIC, WM, IWM, CJ,
          TDIST, ALLDIFF, EPCONI, STPTOL, mxnit, ICNFLG, ICNSTR, iernew, EXT);
    // Slow but steady convergence: a fresh matrix at the iterate may help.
    if (iernew == 1 && nj < mxnj) continue;
    IERNLS = std::min(iernew, 2);
    return;
  }

  IERNLS = 2;
  if (ier != 0) {
    IDID = idid::MATRIX_SINGULAR;
    IERNLS = -1;
  } else if (ires <= -2) {
    IDID = idid::RES_STOPPED;
    IERNLS = -1;
  }
}

void DMATID(int NEQ, double T, double* Y, double* YPRIME, double* DELTA, double CJ, double H,
            int& IER, double* WT, double* E, double* WM, int* IWM, ResFn RES, int& IRES,
            double UROUND, double* RPAR, int* IPAR, int ICOPT, const int* ID,
            const ExtArgs& EXT) {
  Vec1 iwm(IWM);
  Vec1 y(Y), yprime(YPRIME), delta(DELTA), wt(WT), e(E), wm(WM);
  const int kind = iwm(iw::MATKIND);
  int* ipvt = iwm.at(iwm(iw::LOCIWP));
  const double squr = std::sqrt(UROUND);
  IER = 0;
  IRES = 0;

  auto perturb = [&](int i, double del) {
    if (perturbsDerivative(ICOPT, ID, i)) {
      yprime(i) = yprime(i) + CJ * del;
    } else {
      y(i) = y(i) + del;
    }
  };

  if (kind == 2) {
    Mat1 pd(WM, NEQ);
    for (int i = 1; i <= NEQ; ++i) {
      const double del = differenceIncrement(squr, y(i), H * yprime(i), wt(i));
      const double ysave = y(i);
      const double ypsave = yprime(i);
      perturb(i, del);
      IRES = 0;
      DDSEN(RES, NEQ, T, Y, YPRIME, CJ, E, IRES, RPAR, IPAR, IWM, EXT);
      y(i) = ysave;
      yprime(i) = ypsave;
      if (IRES < 0) return;
      for (int l = 1; l <= NEQ; ++l) pd(l, i) = (e(l) - delta(l)) / del;
    }
    factorDense(WM, NEQ, ipvt, IER);
    return;
  }

  // Banded: the column groups of the ordinary banded matrix, each group
  // sharing one residual evaluation.
  assert(kind == 6 && "initial-value matrix of an unsupported kind");
  bandedDifferenceColumns(NEQ, T, Y, YPRIME, DELTA, CJ, H, WT, E, WM, IWM, RES, IRES, squr, RPAR,
                          IPAR, EXT, /*freshIres=*/true, perturb);
  if (IRES < 0) return;
  const int ml = iwm(iw::ML);
  const int mu = iwm(iw::MU);
  const int meband = 2 * ml + mu + 1;
  DGBFA(WM, meband, NEQ, ml, mu, ipvt, IER);
}

void DNSID(double T, double* Y, double* YPRIME, int NEQ, int ICOPT, const int* ID, ResFn RES,
           double* WT, double* RPAR, int* IPAR, double* DELTA, double* E, double* YIC,
           double* YPIC, double* WM, int* IWM, double CJ, double TDIST, int ALLDIFF,
           double EPCONI, double STPTOL, int MXNIT, int ICNFLG, const int* ICNSTR, int& IERNEW,
           const ExtArgs& EXT) {
  Vec1 iwm(IWM);
  Vec1 delta(DELTA), e(E);
  const int lsoff = iwm(iw::LSOFF);
  int m = 0;
  int nnewt = 0;
  double rate = 1.0;

  DSLVD(nullptr, NEQ, DELTA, WM, IWM, RPAR, IPAR);
  double delnrm = DDWNRM(NEQ, DELTA, WT, RPAR, IPAR);
  double fnrm = scaledNorm(delnrm, CJ, TDIST, ALLDIFF);
  if (fnrm <= EPCONI) {
    IERNEW = 0;
    return;
  }

  for (;;) {
    nnewt = nnewt + 1;
    const double oldfnm = fnrm;
    int iret = 0;
    int ires = 0;
    DLINSD(NEQ, Y, T, YPRIME, CJ, TDIST, ALLDIFF, DELTA, delnrm, WT, lsoff, STPTOL, iret, RES,
           ires, WM, IWM, fnrm, ICOPT, ID, E, YIC, YPIC, ICNFLG, ICNSTR, RLX, RPAR, IPAR, EXT);
    rate = fnrm / oldfnm;
    if (iret != 0) {
      IERNEW = (ires <= -2) ? -1 : 3;
      break;
    }
    if (fnrm <= EPCONI) {
      IERNEW = 0;
      break;
    }
    m = m + 1;
    if (m >= MXNIT) {
      IERNEW = (rate <= RATEMX) ? 1 : 2;
      break;
    }
    // The line search left the Newton step at the new point in E.
    for (int i = 1; i <= NEQ; ++i) delta(i) = e(i);
    delnrm = fnrm;
  }
  iwm(iw::NNEWTON) += nnewt;
}

void DLINSD(int NEQ, double* Y, double T, double* YPRIME, double CJ, double TDIST, int ALLDIFF,
            double* P, double PNRM, double* WT, int LSOFF, double STPTOL, int& IRET, ResFn RES,
            int& IRES, double* WM, int* IWM, double& FNRM, int ICOPT, const int* ID, double* E,
            double* YNEW, double* YPNEW, int ICNFLG, const int* ICNSTR, double RLX_, double* RPAR,
            int* IPAR, const ExtArgs& EXT) {
  Vec1 y(Y), yprime(YPRIME), p(P), ynew(YNEW), ypnew(YPNEW);
  const double f1nrm = FNRM * FNRM / 2.0;
  double ratio = 1.0;
  double pnrm = PNRM;

  if (ICNFLG != 0) {
    // Shorten the step until the full step satisfies the constraints and
    // changes no strictly constrained component by more than RLX.
    double tau = pnrm;
    for (;;) {
      DYYPNW(NEQ, Y, YPRIME, CJ, 1.0, P, ICOPT, ID, YNEW, YPNEW);
      int ivar = 0;
      DCNSTR(NEQ, Y, YNEW, ICNSTR, tau, RLX_, IRET, ivar);
      if (IRET != 1) break;
      const double ratio1 = tau / pnrm;
      ratio = ratio * ratio1;
      for (int i = 1; i <= NEQ; ++i) p(i) = p(i) * ratio1;
      pnrm = tau;
      if (pnrm <= STPTOL) {
        IRET = 1;
        return;
      }
    }
  }

  // Armijo test on f = |J^-1 F|^2 / 2, whose slope along the Newton step is
  // -2f (times the shortening ratio).
  const double slpi = -2.0 * f1nrm * ratio;
  const double rlmin = STPTOL / pnrm;
  double rl = 1.0;
  double fnrmp = 0.0;
  for (;;) {
    DYYPNW(NEQ, Y, YPRIME, CJ, rl, P, ICOPT, ID, YNEW, YPNEW);
    DFNRMD(NEQ, YNEW, T, YPNEW, E, CJ, TDIST, ALLDIFF, WT, WM, IWM, fnrmp, IRES, RES, RPAR, IPAR,
           EXT);
    if (IRES < 0) {
      IRET = 2;
      return;
    }
    if (LSOFF == 1) break;
    const double f1nrmp = fnrmp * fnrmp / 2.0;
    // A trial norm that is not a number fails this test and is accepted.
    if (f1nrmp > f1nrm + ALPHA_LS * slpi * rl) {
      if (rl < rlmin) {
        IRET = 1;
        return;
      }
      rl = rl / 2.0;
      continue;
    }
    break;
  }
  for (int i = 1; i <= NEQ; ++i) {
    y(i) = ynew(i);
    yprime(i) = ypnew(i);
  }
  FNRM = fnrmp;
  IRET = 0;
}

void DFNRMD(int NEQ, double* Y, double T, double* YPRIME, double* E, double CJ, double TDIST,
            int ALLDIFF, double* WT, double* WM, int* IWM, double& FNORM, int& IRES, ResFn RES,
            double* RPAR, int* IPAR, const ExtArgs& EXT) {
  IRES = 0;
  DDSEN(RES, NEQ, T, Y, YPRIME, CJ, E, IRES, RPAR, IPAR, IWM, EXT);
  if (IRES < 0) return;
  DSLVD(nullptr, NEQ, E, WM, IWM, RPAR, IPAR);
  FNORM = scaledNorm(DDWNRM(NEQ, E, WT, RPAR, IPAR), CJ, TDIST, ALLDIFF);
}

void DYYPNW(int NEQ, const double* Y, const double* YPRIME, double CJ, double RL, const double* P,
            int ICOPT, const int* ID, double* YNEW, double* YPNEW) {
  Vec1 y(Y), yprime(YPRIME), p(P);
  Vec1 ynew(YNEW), ypnew(YPNEW);
  Vec1 id(ID);
  for (int i = 1; i <= NEQ; ++i) {
    bool movesY = false;
    bool movesYp = false;
    switch (ICOPT) {
      case 1:
        movesY = id(i) < 0;
        movesYp = !movesY;
        break;
      case 2:
        movesY = true;
        break;
      case 6:
        movesY = true;
        movesYp = true;
        break;
      case 5:
        movesY = id(i) == -2;
        movesYp = true;
        break;
      default:  // 3 and 4
        movesY = id(i) != 2;
        movesYp = !(id(i) < 0 || id(i) == 3);
        break;
    }
    ynew(i) = movesY ? y(i) - RL * p(i) : y(i);
    ypnew(i) = movesYp ? yprime(i) - RL * CJ * p(i) : yprime(i);
  }
}

namespace {

bool violates(int code, double v) {
  switch (code) {
    case 2: return v <= 0.0;
    case 1: return v < 0.0;
    case -1: return v > 0.0;
    case -2: return v >= 0.0;
    default: return false;
  }
}

}  // namespace

void DCNSTR(int NEQ, const double* Y, const double* YNEW, const int* ICNSTR, double& TAU,
            double RLX_, int& IRET, int& IVAR) {
  Vec1 y(Y), ynew(YNEW);
  Vec1 icnstr(ICNSTR);
  double rdymx = 0.0;
  IRET = 0;
  IVAR = 0;
  for (int i = 1; i <= NEQ; ++i) {
    const int code = icnstr(i);
    if (code == 2 || code == -2) {
      const double rdy = std::fabs((ynew(i) - y(i)) / y(i));
      if (rdy > rdymx) {
        rdymx = rdy;
        IVAR = i;
      }
    }
    if (violates(code, ynew(i))) {
      TAU = 0.6 * TAU;
      IVAR = i;
      IRET = 1;
      return;
    }
  }
  if (rdymx >= RLX_) {
    TAU = 0.9 * TAU * RLX_ / rdymx;
    IRET = 1;
  }
}

void DCNST0(int NEQ, const double* Y, const int* ICNSTR, int& IRET) {
  Vec1 y(Y);
  Vec1 icnstr(ICNSTR);
  IRET = 0;
  for (int i = 1; i <= NEQ; ++i) {
    if (violates(icnstr(i), y(i))) {
      IRET = i;
      return;
    }
  }
}

}  // namespace vrfb::dae
