#include "dae/sensitivity_equations.h"

#include <algorithm>
#include <cmath>

#include "common/onebased.h"
#include "dae/initial_values.h"
#include "dae/iteration_matrix.h"
#include "dae/slots.h"
#include "dae/weights.h"
#include "linalg/pairs.h"

namespace vrfb::dae {

namespace {

// The state corrector's limits (corrector.cpp): the sensitivities meet the
// same convergence test.
constexpr int MAXIT = 4;
constexpr double RATE_LIMIT = 0.9;
// The rate memory of a freshly formed matrix.
constexpr double RATE_RESET = 100.0;

// The largest |v_i| / (|y_i| + 1/w_i) over a block: v measured against the
// size of the state, with the error weight's tolerance as its floor.
double relativeSize(int ny, const double* v, const double* y, const double* wt) {
  double r = 0.0;
  for (int i = 0; i < ny; ++i) {
    const double q = std::fabs(v[i]) / (std::fabs(y[i]) + 1.0 / wt[i]);
    if (q > r) r = q;
  }
  return r;
}

// Result of a sensitivity solve: the corrector code and the last IRES.
struct SensSolve {
  int newterr = correrr::CONVERGED;
  int ires = 0;
};

SensSolve fromIres(int ires) {
  return SensSolve{ires <= -2 ? correrr::FATAL : correrr::RETRY, ires};
}

}  // namespace

double blockNorm(int NBLOCKS, int N, const double* V, const double* RWT) {
  double norm = 0.0;
  for (int b = 0; b < NBLOCKS; ++b) {
    const double nb = DDWNRM(N, V + b * N, RWT + b * N, nullptr, nullptr);
    if (std::isnan(nb)) return nb;
    if (nb > norm) norm = nb;
  }
  return norm;
}

SensitivityResiduals::SensitivityResiduals(ResFn RES, int* IWORK, double* RPAR, int* IPAR,
                                           const ExtArgs& EXT, double UROUND)
    : RES_(RES),
      iwork_(IWORK),
      iw_nsenseval_(iw::NSENSEVAL - 1),
      RPAR_(RPAR),
      IPAR_(IPAR),
      SENPAR_(EXT.SENPAR),
      problem_(*static_cast<const SensitivityProblem*>(EXT.EXT20)),
      work_(sensitivityWork(EXT.SENSWORK, IWORK[iw::NSTATE - 1], extInfo(EXT, info::NSENS))),
      ny_(IWORK[iw::NSTATE - 1]),
      np_(extInfo(EXT, info::NSENS)),
      method_(extInfo(EXT, info::SENS_METHOD)),
      squr_(std::sqrt(UROUND)) {}

int SensitivityResiduals::atState(double T, double* Y, double* YPRIME, double CJ,
                                  const double* WT) {
  T_ = T;
  CJ_ = CJ;
  Y_ = Y;
  YPRIME_ = YPRIME;
  WT_ = WT;
  int ires = 0;
  if (method_ == sensmethod::CALLERS_RESIDUAL) return ires;
  RES_(T, Y, YPRIME, CJ, work_.base, ires, RPAR_, IPAR_, SENPAR_);
  count();
  if (ires < 0 || method_ != sensmethod::CALLERS_DFDP) return ires;
  problem_.dfdp(T, Y, YPRIME, np_, work_.dfdp, ires, RPAR_, IPAR_, SENPAR_);
  count();
  return ires;
}

int SensitivityResiduals::evaluate(const double* S, const double* SPRIME, double* G) {
  if (method_ == sensmethod::CALLERS_RESIDUAL) {
    int ires = 0;
    problem_.residual(T_, Y_, YPRIME_, np_, S, SPRIME, G, ires, RPAR_, IPAR_, SENPAR_);
    count();
    return ires;
  }
  for (int j = 1; j <= np_; ++j) {
    const int at = (j - 1) * ny_;
    const int ires = difference(j, S + at, SPRIME + at, G + at);
    if (ires < 0) return ires;
  }
  return 0;
}

// The increment of parameter j's directional difference along (s, s'):
// sqrt(UROUND) times the smaller of the parameter's magnitude (method 0) and
// 1/r, r the largest relative size of s against the state (of s' when s is
// 0), so that no coordinate of the state or the parameter moves by more than
// sqrt(UROUND) of its size. 0 when method 1 has nothing to difference.
double SensitivityResiduals::increment(int j, const double* s, const double* sprime) const {
  double r = relativeSize(ny_, s, Y_, WT_);
  if (r == 0.0) r = relativeSize(ny_, sprime, YPRIME_, WT_);
  if (method_ == sensmethod::CALLERS_DFDP) return r > 0.0 ? squr_ / r : 0.0;
  double pmag = problem_.pscale != nullptr ? problem_.pscale[j - 1]
                                           : std::fabs(problem_.p[j - 1]);
  if (pmag == 0.0) pmag = 1.0;
  return r > 0.0 ? squr_ * std::min(pmag, 1.0 / r) : squr_ * pmag;
}

// G_j by one residual evaluation at (y + d*s, y' + d*s') with, for method 0,
// p_j moved by d; d is made the exact difference of the moved and the
// restored parameter, so that the quotient divides by the step taken.
int SensitivityResiduals::difference(int j, const double* s, const double* sprime, double* g) {
  const double* dfdp = work_.dfdp + (j - 1) * ny_;
  double d = increment(j, s, sprime);
  if (d == 0.0) {
    for (int i = 0; i < ny_; ++i) g[i] = dfdp[i];
    return 0;
  }
  double* p = method_ == sensmethod::DIFFERENCES ? problem_.p + (j - 1) : nullptr;
  const double psave = p != nullptr ? *p : 0.0;
  if (p != nullptr) {
    *p = psave + d;
    d = *p - psave;
  }
  for (int i = 0; i < ny_; ++i) {
    work_.y[i] = Y_[i] + d * s[i];
    work_.yprime[i] = YPRIME_[i] + d * sprime[i];
  }
  int ires = 0;
  RES_(T_, work_.y, work_.yprime, CJ_, work_.f, ires, RPAR_, IPAR_, SENPAR_);
  count();
  if (p != nullptr) *p = psave;
  if (ires < 0) return ires;
  for (int i = 0; i < ny_; ++i) g[i] = (work_.f[i] - work_.base[i]) / d;
  if (method_ == sensmethod::CALLERS_DFDP) {
    for (int i = 0; i < ny_; ++i) g[i] = g[i] + dfdp[i];
  }
  return 0;
}

namespace {

// A factored iteration matrix and the factor its corrections take.
struct Solver {
  const double* wm;
  const int* ipvt;
  const int* iwm;
  double confac;

  void apply(int ny, double* b) const {
    scalePairs(ny, confac, b);
    solveIterationMatrix(ny, b, wm, ipvt, iwm);
  }
};

// The staggered sensitivity corrector at the converged state (see DNEDS),
// continuing from the sensitivities in Y, YPRIME and their corrections so
// far in E.
SensSolve sensitivityCorrector(SensitivityResiduals& g, double* Y, double* YPRIME,
                               const double* WT, double* DELTA, double* E, const Solver& solver,
                               double CJ, double RATEMEM, double UROUND, double EPCON) {
  const int ny = g.ny();
  const int np = g.np();
  const int ns = ny * np;
  double* s = Y + ny;
  double* sp = YPRIME + ny;
  double* d = DELTA + ny;
  double* es = E + ny;
  const double* ws = WT + ny;
  // Corrections below 100 roundoffs of the sensitivities are noise.
  const double tolnew = 100.0 * UROUND * blockNorm(np, ny, s, ws);
  double ratemem = RATEMEM;
  double oldnrm = 0.0;
  for (int m = 0;;) {
    const int ires = g.evaluate(s, sp, d);
    if (ires < 0) return fromIres(ires);
    for (int j = 0; j < np; ++j) solver.apply(ny, d + j * ny);
    for (int i = 0; i < ns; ++i) {
      s[i] = s[i] - d[i];
      es[i] = es[i] - d[i];
      sp[i] = sp[i] - CJ * d[i];
    }
    const double delnrm = blockNorm(np, ny, d, ws);
    if (m == 0) {
      oldnrm = delnrm;
      if (delnrm <= tolnew) return SensSolve{};
    } else {
      const double ratio = delnrm / oldnrm;
      const double rate = m == 1 ? ratio : std::pow(ratio, 1.0 / m);
      if (rate > RATE_LIMIT) return SensSolve{correrr::RETRY, 0};
      ratemem = rate / (1.0 - rate);
    }
    if (ratemem * delnrm <= EPCON) return SensSolve{};
    m = m + 1;
    if (m >= MAXIT) return SensSolve{correrr::RETRY, 0};
  }
}

// The sensitivities' own iteration matrix at the converged state and CJ,
// in the sensitivity area, its residual evaluations counted as theirs.
// Returns IRES; IER the factorisation's status.
int ownMatrix(double X, double* Y, double* YPRIME, double CJ, double H, double* WT, int* IWM,
              ResFn RES, JacFn JAC, double UROUND, double* RPAR, int* IPAR, const ExtArgs& EXT,
              int& IER) {
  Vec1 iwm(IWM);
  const int ny = iwm(iw::NSTATE);
  const SensitivityWork w = sensitivityWork(EXT.SENSWORK, ny, extInfo(EXT, info::NSENS));
  const int nres0 = iwm(iw::NRESEVAL);
  int ires = 0;
  IER = 0;
  DDSEN(RES, ny, X, Y, YPRIME, CJ, w.base, ires, RPAR, IPAR, IWM, EXT);
  if (ires >= 0) {
    formIterationMatrix(ny, X, Y, YPRIME, w.base, CJ, H, IER, WT, w.f, w.matrix, EXT.SENSPIVOTS,
                        IWM, RES, ires, UROUND, JAC, RPAR, IPAR, EXT);
  }
  iwm(iw::NSENSEVAL) += iwm(iw::NRESEVAL) - nres0;
  iwm(iw::NRESEVAL) = nres0;
  return ires;
}

}  // namespace

void DNEDS(double X, double* Y, double* YPRIME, int NEQ, ResFn RES, JacFn JAC, PsolFn PSOL,
           double H, double* WT, int JSTART, int& IDID, double* RPAR, int* IPAR, double* PHI,
           int LDPHI, double* GAMMA, double* SAVR, double* DELTA, double* E, double* WM,
           int* IWM, double CJ, double& CJMAT, double CJLAST, double& RATEMEM, double UROUND,
           double EPLI, double SQRTN, double RSQRTN, double EPCON, int& MATSTATE, int JFLG,
           int KP1, int NONNEG, int NTYPE, int& CORRERR, double CK, double* VT, double& ERR,
           const ExtArgs& EXT) {
  DNEDD(X, Y, YPRIME, NEQ, RES, JAC, PSOL, H, WT, JSTART, IDID, RPAR, IPAR, PHI, LDPHI, GAMMA,
        SAVR, DELTA, E, WM, IWM, CJ, CJMAT, CJLAST, RATEMEM, UROUND, EPLI, SQRTN, RSQRTN, EPCON,
        MATSTATE, JFLG, KP1, NONNEG, NTYPE, CORRERR, CK, VT, ERR, EXT);
  if (CORRERR != correrr::CONVERGED) return;

  SensitivityResiduals g(RES, IWM, RPAR, IPAR, EXT, UROUND);
  const int ny = g.ny();
  for (int i = ny; i < NEQ; ++i) E[i] = 0.0;
  int ires = g.atState(X, Y, YPRIME, CJ, WT);
  const Solver step{WM, IWM + (IWM[iw::LOCIWP - 1] - 1), IWM, 2.0 / (1.0 + CJ / CJMAT)};
  SensSolve r = ires < 0 ? fromIres(ires)
                         : sensitivityCorrector(g, Y, YPRIME, WT, DELTA, E, step, CJ, RATEMEM,
                                                UROUND, EPCON);
  if (r.newterr == correrr::RETRY && r.ires == 0) {
    // The step's matrix, kept from an earlier step or formed at another CJ,
    // did not bring the corrections down in time (the sensitivities'
    // prediction is not error-controlled when they stay out of the error
    // test): their own matrix at this state and CJ does, and the state's
    // matrix, and so its steps, stay as they are.
    int ier = 0;
    ires = ownMatrix(X, Y, YPRIME, CJ, H, WT, IWM, RES, JAC, UROUND, RPAR, IPAR, EXT, ier);
    const Solver own{sensitivityWork(EXT.SENSWORK, ny, g.np()).matrix, EXT.SENSPIVOTS, IWM, 1.0};
    if (ires < 0) {
      r = fromIres(ires);
    } else if (ier == 0) {
      r = sensitivityCorrector(g, Y, YPRIME, WT, DELTA, E, own, CJ, RATE_RESET, UROUND, EPCON);
    }
  }
  if (r.newterr == correrr::CONVERGED) {
    if (EXT.ERRBLOCKS > 1) {
      const double errs = blockNorm(g.np(), ny, E + ny, VT + ny);
      if (std::isnan(errs) || errs > ERR) ERR = errs;
      // Written so that a NaN estimate fails the test, as in the step.
      if (!(CK * ERR <= 1.0)) CORRERR = correrr::CONVERGED_TEST_FAILED;
    }
    return;
  }
  if (r.newterr == correrr::FATAL) {
    CORRERR = correrr::FATAL;
    IDID = idid::RES_STOPPED;
  } else {
    CORRERR = correrr::RETRY;
    if (r.ires < 0) IDID = idid::RES_FAILED;
  }
}

int sensitivityInitialValues(double T, double* Y, double* YPRIME, int ICOPT, const int* ID,
                             ResFn RES, JacFn JAC, double H0, double* WT, double* DELTA,
                             double* E, double* WM, int* IWORK, double UROUND, double EPCON,
                             double EPCONI, double TDIST, int ALLDIFF, double* RPAR, int* IPAR,
                             const ExtArgs& EXT) {
  Vec1 iwork(IWORK);
  const int ny = iwork(iw::NSTATE);
  const int kind = iwork(iw::MATKIND);
  const bool callersMatrix = kind == 1 || kind == 5;
  // The scaling step and coefficient of the state's first attempt.
  double h = H0 >= 0.0 ? 1.0 : -1.0;
  double cj = h;
  if (ICOPT == 2) {
    h = H0;
    cj = 0.0;
  } else if (callersMatrix) {
    h = H0;
    cj = 1.0 / H0;
  }

  // The matrix at the state; its residual evaluations count as the
  // sensitivities' own.
  const int nres0 = iwork(iw::NRESEVAL);
  int ires = 0;
  int ier = 0;
  DDSEN(RES, ny, T, Y, YPRIME, cj, DELTA, ires, RPAR, IPAR, IWORK, EXT);
  if (ires >= 0) {
    if (ICOPT == 2 || callersMatrix) {
      DMATD(ny, T, Y, YPRIME, DELTA, cj, h, ier, WT, E, WM, IWORK, RES, ires, UROUND, JAC, RPAR,
            IPAR, EXT);
    } else {
      DMATID(ny, T, Y, YPRIME, DELTA, cj, h, ier, WT, E, WM, IWORK, RES, ires, UROUND, RPAR,
             IPAR, ICOPT, ID, EXT);
    }
  }
  iwork(iw::NSENSEVAL) += iwork(iw::NRESEVAL) - nres0;
  iwork(iw::NRESEVAL) = nres0;
  if (ires <= -2) return idid::RES_STOPPED;
  if (ires < 0) return idid::INITIAL_VALUES_FAILED;
  if (ier != 0) return idid::MATRIX_SINGULAR;

  SensitivityResiduals g(RES, IWORK, RPAR, IPAR, EXT, UROUND);
  ires = g.atState(T, Y, YPRIME, cj, WT);
  const int np = g.np();
  double* s = Y + ny;
  double* sp = YPRIME + ny;
  double* u = DELTA + ny;
  const int limit = iwork(iw::MXNIT) * iwork(iw::MXNJ);
  double previous = 0.0;
  for (int m = 0; ires >= 0 && m < limit; ++m) {
    ires = g.evaluate(s, sp, u);
    if (ires < 0) break;
    for (int j = 0; j < np; ++j) {
      const int at = j * ny;
      DSLVD(nullptr, ny, u + at, WM, IWORK, RPAR, IPAR);
      DYYPNW(ny, s + at, sp + at, cj, 1.0, u + at, ICOPT, ID, s + at, sp + at);
    }
    double unorm = blockNorm(np, ny, u, WT + ny);
    if (ALLDIFF == 1) unorm = unorm * std::fabs(cj) * TDIST;
    if (unorm <= EPCONI) return idid::STEP_TAKEN;
    // Differenced residuals carry noise that no iteration removes: a
    // correction that stopped shrinking has reached it, and when that lies
    // within the step corrector's own bound the values are as good as the
    // residuals allow.
    if (m > 0 && unorm > 0.5 * previous && unorm <= EPCON) return idid::STEP_TAKEN;
    previous = unorm;
  }
  return ires <= -2 ? idid::RES_STOPPED : idid::INITIAL_VALUES_FAILED;
}

}  // namespace vrfb::dae
