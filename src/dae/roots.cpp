#include "dae/roots.h"

#include <cmath>

#include "common/onebased.h"
#include "dae/interpolate.h"
#include "dae/slots.h"

namespace vrfb::dae {

namespace {

// sign(v): -1 for v < 0, +1 otherwise (a zero counts as positive).
int sgn(double v) { return v < 0.0 ? -1 : 1; }

// signOf(a, b): |a| with the sign of b (positive for b = 0).
double signOf(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// Scans R0 against RB for sign changes and exact zeros of RB: the function
// whose linear interpolant crosses first gets IMAX (the first on ties).
void scan(int NRT, const double* R0, const double* RB, RootSearchState& S) {
  Vec1 r0(R0);
  Vec1 rb(RB);
  S.imax = 0;
  S.tmax = 0.0;
  S.zroot = false;
  for (int k = 1; k <= NRT; ++k) {
    if (std::fabs(rb(k)) == 0.0) {
      S.zroot = true;
    } else if (sgn(r0(k)) != sgn(rb(k))) {
      const double t2 = std::fabs(rb(k) / (rb(k) - r0(k)));
      if (t2 > S.tmax) {
        S.tmax = t2;
        S.imax = k;
      }
    }
  }
}

void copy(int n, const double* from, double* to) {
  for (int k = 0; k < n; ++k) to[k] = from[k];
}

}  // namespace

void DROOTS(int NRT, double HMINR, int& JFLAG, double& X0, double& X1, double* R0, double* R1,
            double* RX, double& X, int* JROOT, RootSearchState& S) {
  Vec1 r0(R0);
  Vec1 r1(R1);
  Vec1 jroot(JROOT);

  if (JFLAG != 1) {
    // Start of a search on [X0, X1].
    S = RootSearchState{};
    scan(NRT, R0, R1, S);
    if (S.imax > 0) {
      S.xroot = false;
      S.nxlast = 0;
      S.last = 1;
    } else if (S.zroot) {
      // No sign change, but an exact zero at the right end.
      X = X1;
      copy(NRT, R1, RX);
      for (int k = 1; k <= NRT; ++k) jroot(k) = std::fabs(r1(k)) == 0.0 ? 1 : 0;
      JFLAG = 3;
      return;
    } else {
      copy(NRT, R1, RX);
      X = X1;
      JFLAG = 4;
      return;
    }
  } else {
    // Re-entry: RX = R(X2). Keep the bracket on the side of the first root.
    const int imxold = S.imax;
    scan(NRT, R0, RX, S);
    S.sgnchg = S.imax > 0;
    if (!S.sgnchg) S.imax = imxold;
    S.nxlast = S.last;
    if (S.sgnchg) {
      X1 = S.x2;
      copy(NRT, RX, R1);
      S.last = 1;
      S.xroot = false;
    } else if (S.zroot) {
      X1 = S.x2;
      copy(NRT, RX, R1);
      S.xroot = true;
    } else {
      X0 = S.x2;
      copy(NRT, RX, R0);
      S.last = 0;
      S.xroot = false;
    }
    if (std::fabs(X1 - X0) <= HMINR) S.xroot = true;
  }

  // Iteration.
  if (S.xroot) {
    JFLAG = 2;
    X = X1;
    copy(NRT, R1, RX);
    for (int k = 1; k <= NRT; ++k) {
      jroot(k) = (std::fabs(r1(k)) == 0.0 || sgn(r0(k)) != sgn(r1(k))) ? 1 : 0;
    }
    return;
  }
  // Illinois weighting: when the same end has been kept twice in a row its
  // value is scaled down, so that the secant cannot stall on one side.
  if (S.nxlast != S.last) {
    S.alpha = 1.0;
  } else if (S.last == 1) {
    S.alpha = 0.5 * S.alpha;
  } else {
    S.alpha = 2.0 * S.alpha;
  }
  const int i = S.imax;
  S.x2 = X1 - (X1 - X0) * r1(i) / (r1(i) - S.alpha * r0(i));
  // A trial point within HMINR of X0 on a still wide bracket would gain
  // almost nothing: move a tenth of the way in instead.
  if (std::fabs(S.x2 - X0) < HMINR && std::fabs(X1 - X0) > 10.0 * HMINR) {
    S.x2 = X0 + 0.1 * (X1 - X0);
  }
  JFLAG = 1;
  X = S.x2;
}

namespace {

// One call of DRCHEK: its arguments as 1-based views, the interpolation
// and evaluation it does, and the three kinds of check.
class RootCheck {
 public:
  RootCheck(RootFn RT, int NRT, int NEQ, double TN, double TOUT, double* Y, double* YP,
            double* PHI, int LDPHI, double* PSI, int KOLD, double* R0, double* R1, double* RX,
            int* JROOT, int& IRT, double UROUND, int INFO3, double* RWORK, int* IWORK,
            double* RPAR, int* IPAR, void* SENPAR)
      : RT(RT), NRT(NRT), NEQ(NEQ), TN(TN), TOUT(TOUT), Y(Y), YP(YP), PHI(PHI), LDPHI(LDPHI),
        PSI(PSI), KOLD(KOLD), R0(R0), R1(R1), RX(RX), JROOT(JROOT), IRT(IRT), INFO3(INFO3),
        RPAR(RPAR), IPAR(IPAR), SENPAR(SENPAR), y(Y), r0(R0), jroot(JROOT), rwork(RWORK),
        iwork(IWORK), phi(PHI, LDPHI), t0(rwork(rw::TROOT0)), h(PSI[0]),
        hminr(100.0 * UROUND * (std::fabs(TN) + std::fabs(h))) {
    IRT = 0;
    for (int k = 1; k <= NRT; ++k) jroot(k) = 0;
  }

  void atStart();
  bool pastPreviousRoot();
  void searchStep();

 private:
  void interpolate(double t) { DDATRP(TN, t, Y, YP, NEQ, LDPHI, KOLD, PHI, PSI); }
  void evaluate(double t, double* r) {
    RT(NEQ, t, Y, YP, NRT, r, RPAR, IPAR, SENPAR);
    iwork(iw::NROOTEVAL) += 1;
  }
  bool anyZero() const {
    for (int k = 1; k <= NRT; ++k) {
      if (std::fabs(r0(k)) == 0.0) return true;
    }
    return false;
  }
  // Moves Y from T0 to T0 + delta along the first difference of the history
  // (a first-order extrapolation; YP is left as it is).
  void extrapolate(double delta) {
    const double temp = delta / h;
    for (int i = 1; i <= NEQ; ++i) y(i) = y(i) + temp * phi(i, 2);
  }

  RootFn RT;
  const int NRT, NEQ;
  const double TN, TOUT;
  double* const Y;
  double* const YP;
  double* const PHI;
  const int LDPHI;
  double* const PSI;
  const int KOLD;
  double* const R0;
  double* const R1;
  double* const RX;
  int* const JROOT;
  int& IRT;
  const int INFO3;
  double* const RPAR;
  int* const IPAR;
  void* const SENPAR;
  Vec1<double> y, r0;
  Vec1<int> jroot;
  Vec1<double> rwork;
  Vec1<int> iwork;
  Mat1<double> phi;
  double& t0;          // the left end of the next search, RWORK(TROOT0)
  const double h;      // the step size of the history
  const double hminr;  // resolution of the search
};

// Initial point: a function that is exactly zero there is tested again a
// resolution step later; one that stays zero cannot be integrated past.
void RootCheck::atStart() {
  interpolate(t0);
  RT(NEQ, t0, Y, YP, NRT, R0, RPAR, IPAR, SENPAR);
  iwork(iw::NROOTEVAL) = 1;
  if (!anyZero()) return;
  const double delta = signOf(hminr, h);
  t0 = t0 + delta;
  extrapolate(delta);
  evaluate(t0, R0);
  if (anyZero()) IRT = -1;
}

// Start of a continuation call. When the previous call returned at a root,
// step past it so that it is not reported again, unless the function is
// still zero there (a root return again). True when the check is over: a
// root, or nothing integrated since the last return.
bool RootCheck::pastPreviousRoot() {
  if (iwork(iw::ROOTFOUND) != 0) {
    interpolate(t0);
    evaluate(t0, R0);
    if (anyZero()) {
      const double delta = signOf(hminr, h);
      t0 = t0 + delta;
      if ((t0 - TN) * h < 0.0) {
        interpolate(t0);
      } else {
        extrapolate(delta);
      }
      evaluate(t0, R0);
      for (int k = 1; k <= NRT; ++k) {
        if (std::fabs(r0(k)) == 0.0) {
          jroot(k) = 1;
          IRT = 1;
        }
      }
      if (IRT == 1) return true;
    }
  }
  return TN == rwork(rw::TLAST);
}

// Search of [T0, T1], T1 the end of the step or TOUT when the step passed it.
void RootCheck::searchStep() {
  double t1 = TN;
  if (!(INFO3 == 1 || (TOUT - TN) * h >= 0.0)) {
    t1 = TOUT;
    if ((t1 - t0) * h <= 0.0) return;
  }
  interpolate(t1);
  evaluate(t1, R1);

  RootSearchState state;
  int jflag = 0;
  double x = 0.0;
  for (;;) {
    DROOTS(NRT, hminr, jflag, t0, t1, R0, R1, RX, x, JROOT, state);
    if (jflag != 1) break;
    interpolate(x);
    evaluate(x, RX);
  }
  t0 = x;
  for (int k = 0; k < NRT; ++k) R0[k] = RX[k];
  if (jflag == 4) return;
  interpolate(x);
  IRT = 1;
}

}  // namespace

void DRCHEK(int JOB, RootFn RT, int NRT, int NEQ, double TN, double TOUT, double* Y, double* YP,
            double* PHI, int LDPHI, double* PSI, int KOLD, double* R0, double* R1, double* RX,
            int* JROOT, int& IRT, double UROUND, int INFO3, double* RWORK, int* IWORK,
            double* RPAR, int* IPAR, void* SENPAR) {
  RootCheck check(RT, NRT, NEQ, TN, TOUT, Y, YP, PHI, LDPHI, PSI, KOLD, R0, R1, RX, JROOT, IRT,
                  UROUND, INFO3, RWORK, IWORK, RPAR, IPAR, SENPAR);
  if (JOB != jobCode(RootCheckJob::Continuation) && JOB != jobCode(RootCheckJob::AfterStep)) {
    check.atStart();
    return;
  }
  if (JOB == jobCode(RootCheckJob::Continuation) && check.pastPreviousRoot()) return;
  check.searchStep();
}

}  // namespace vrfb::dae
