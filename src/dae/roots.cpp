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

void DRCHEK(int JOB, RootFn RT, int NRT, int NEQ, double TN, double TOUT, double* Y, double* YP,
            double* PHI, int LDPHI, double* PSI, int KOLD, double* R0, double* R1, double* RX,
            int* JROOT, int& IRT, double UROUND, int INFO3, double* RWORK, int* IWORK,
            double* RPAR, int* IPAR, void* SENPAR) {
  Vec1 y(Y);
  Vec1 r0(R0);
  Vec1 jroot(JROOT);
  Vec1 rwork(RWORK);
  Vec1 iwork(IWORK);
  Mat1 phi(PHI, LDPHI);
  double& t0 = rwork(rw::TROOT0);

  const double h = PSI[0];
  IRT = 0;
  for (int k = 1; k <= NRT; ++k) jroot(k) = 0;
  const double hminr = 100.0 * UROUND * (std::fabs(TN) + std::fabs(h));

  auto interpolate = [&](double t) { DDATRP(TN, t, Y, YP, NEQ, LDPHI, KOLD, PHI, PSI); };
  auto evaluate = [&](double t, double* r) {
    RT(NEQ, t, Y, YP, NRT, r, RPAR, IPAR, SENPAR);
    iwork(iw::NROOTEVAL) += 1;
  };
  auto anyZero = [&]() {
    for (int k = 1; k <= NRT; ++k) {
      if (std::fabs(r0(k)) == 0.0) return true;
    }
    return false;
  };
  // Moves Y from T0 to T0 + delta along the first difference of the history
  // (a first-order extrapolation; YP is left as it is).
  auto extrapolate = [&](double delta) {
    const double temp = delta / h;
    for (int i = 1; i <= NEQ; ++i) y(i) = y(i) + temp * phi(i, 2);
  };

  if (JOB != jobCode(RootCheckJob::Continuation) && JOB != jobCode(RootCheckJob::AfterStep)) {
    // Initial point: a function that is exactly zero there is tested again a
    // resolution step later; one that stays zero cannot be integrated past.
    interpolate(t0);
    RT(NEQ, t0, Y, YP, NRT, R0, RPAR, IPAR, SENPAR);
    iwork(iw::NROOTEVAL) = 1;
    if (!anyZero()) return;
    const double delta = signOf(hminr, h);
    t0 = t0 + delta;
    extrapolate(delta);
    evaluate(t0, R0);
    if (anyZero()) IRT = -1;
    return;
  }

  if (JOB == jobCode(RootCheckJob::Continuation)) {
    if (iwork(iw::ROOTFOUND) != 0) {
      // The previous call returned at a root: step past it so that it is not
      // reported again, unless the function is still zero there.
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
        if (IRT == 1) return;
      }
    }
    if (TN == rwork(rw::TLAST)) return;
  }

  // Search of [T0, T1], T1 the end of the step or TOUT when the step passed it.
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

}  // namespace vrfb::dae
