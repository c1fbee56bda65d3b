#include "dae/run_control.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/onebased.h"
#include "dae/bdf_step.h"
#include "dae/corrector.h"
#include "dae/diagnostics.h"
#include "dae/initial_values.h"
#include "dae/input_checks.h"
#include "linalg/pairs.h"
#include "dae/interpolate.h"
#include "dae/layout.h"
#include "dae/reports.h"
#include "dae/roots.h"
#include "dae/sensitivity_equations.h"
#include "dae/slots.h"
#include "dae/weights.h"

namespace vrfb::dae {

namespace {

// Most steps one call may take before it returns with IDID = -1.
constexpr int kMaxStepsPerCall = 500;

// signOf(a, b): |a| with the sign of b (positive for b = 0).
double signOf(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

enum class Exit { Success, Error, Illegal };

// One call in progress: the arguments, the work layout and the values the
// steps of the call share. Lives on the stack of runCall only.
class Call {
 public:
  explicit Call(const CallArgs& a)
      : a_(a),
        info_(a.INFO),
        rwork_(a.RWORK),
        iwork_(a.IWORK),
        y_(a.Y),
        yp_(a.YPRIME),
        T_(*a.T),
        IDID_(*a.IDID) {
    ext_.INFO19 = a.INFO + (info::NSENS - 1);
    ext_.SENPAR = a.SENPAR;
    ext_.EXT20 = a.EXT20;
    ext_.EXT21 = a.EXT21;
    ext_.EXT22 = a.EXT22;
    ext_.EXT23 = a.EXT23;
  }

  void run();

 private:
  Exit firstCall();
  Exit continuationCall();
  Exit stepLoop();
  bool readyForStep();
  void takeStep();
  std::optional<Exit> outputAfterStep();
  Exit initialValues(double& h0, double tdist);
  bool weightsFrom(const double* v);
  void fillTestWeights();
  void firstStepSize(double& h0, double tdist, bool checks, Exit& exit);
  void interpolate(double t) {
    DDATRP(tcur_, t, a_.Y, a_.YPRIME, a_.NEQ, a_.NEQ, iwork_(iw::ORDERPREV), phi(), psi());
  }
  bool nearTstop() const {
    return std::fabs(tcur_ - tstop_) <= 100.0 * uround_ * (std::fabs(tcur_) + std::fabs(h_));
  }
  // Return with IDID = code and Y, YPRIME interpolated at t, which the
  // integration has reached.
  Exit returnAt(double t, int code) {
    interpolate(t);
    T_ = t;
    IDID_ = code;
    return Exit::Success;
  }
  // Return at the end of the step just taken (INFO(3) = 1).
  Exit stepReturn() {
    T_ = tcur_;
    IDID_ = idid::STEP_TAKEN;
    return Exit::Success;
  }
  // Return at the root the locator found (its time is TROOT0).
  Exit rootReturn() {
    iwork_(iw::ROOTFOUND) = 1;
    IDID_ = idid::ROOT_FOUND;
    T_ = rwork_(rw::TROOT0);
    if (settings_.nsensblocks > 0) interpolate(T_);
    return Exit::Success;
  }
  void successfulReturn() {
    rwork_(rw::TCUR) = tcur_;
    rwork_(rw::TLAST) = T_;
    rwork_(rw::H) = h_;
  }
  void errorReturn(double hreport) {
    reportError(IDID_, tcur_, hreport, tolfactor_);
    info_(info::CALL) = -1;
    T_ = tcur_;
    rwork_(rw::TCUR) = tcur_;
    rwork_(rw::H) = h_;
  }
  void illegalExit() {
    info_(info::CALL) = -1;
    IDID_ = idid::ILLEGAL_INPUT;
  }
  bool rootCheck(RootCheckJob job, int& irt);
  // HMAX bounds the size of every step when INFO(7) = 1.
  void clampToHmax(double& h) const {
    if (info_(info::USE_HMAX) == 1) {
      const double rh = std::fabs(h) / rwork_(rw::HMAX);
      if (rh > 1.0) h = h / rh;
    }
  }

  double* at(int pos) const { return a_.RWORK + (pos - 1); }
  double* phi() const { return at(L_.phi); }
  // Column j of the history PHI (NEQ rows).
  double* historyColumn(int j) const { return Mat1(phi(), a_.NEQ).at(1, j); }
  double* psi() const { return at(rw::PSI); }
  double* wt() const { return at(L_.wt); }
  double* vt() const { return at(L_.vt); }
  int* id() const { return a_.IWORK + (L_.id - 1); }
  int ny() const { return L_.ny; }

  const CallArgs& a_;
  Vec1<int> info_;
  Vec1<double> rwork_;
  Vec1<int> iwork_;
  Vec1<double> y_;
  Vec1<double> yp_;
  double& T_;
  int& IDID_;
  ExtArgs ext_;
  // The step's corrector: the state's, or with sensitivities the staggered
  // one that solves them after it.
  CorrectorFn corrector_ = DNEDD;
  Layout L_;
  firstcall::Settings settings_;
  double tcur_ = 0.0;
  double h_ = 0.0;
  double uround_ = 0.0;
  double hmin_ = 0.0;
  double tstop_ = 0.0;
  double tolfactor_ = 0.0;
};

void Call::run() {
  if (info_(info::NPROCS) == 0) info_(info::NPROCS) = 1;

  const int state = info_(info::CALL);
  if (state == -1) {
    reportUnansweredError(IDID_);
    return;
  }
  if (state != 0 && state != 1) {
    reportInput(InputMsg::InfoElement, info::CALL);
    illegalExit();
    return;
  }
  const bool first = state == 0;
  if (first) {
    if (!checkFirstCall(a_.NEQ, T_, a_.Y, a_.TOUT, a_.INFO, a_.RWORK, a_.LRW, a_.IWORK, a_.LIW,
                        a_.NRT, L_)) {
      illegalExit();
      return;
    }
    const int constraints = info_(info::CONSTRAINTS);
    settings_.nonneg = constraints == 2 || constraints == 3 ? 1 : 0;
    settings_.constrained = constraints == 1 || constraints == 3 ? 1 : 0;
    settings_.firststep = 1;
    settings_.nsensblocks = info_(info::NSENS);
    iwork_(iw::FIRSTCALL) = firstcall::pack(settings_);
    for (int slot : {iw::NSTEPS, iw::NRESEVAL, iw::NSENSEVAL, iw::NMATEVAL, iw::NERRFAIL,
                     iw::NCONVFAIL, iw::NNEWTON, iw::NLINITER, iw::KRYLOV_COUNTER, iw::NPSOLVE,
                     iw::NLINFAIL, iw::NROOTEVAL}) {
      iwork_(slot) = 0;
    }
    IDID_ = idid::STEP_TAKEN;
  } else {
    settings_ = firstcall::unpack(iwork_(iw::FIRSTCALL));
  }

  iwork_(iw::NSTCALL) = iwork_(iw::NSTEPS);
  if (!checkTolerances(a_.NEQ, iwork_(iw::NSTATE), a_.INFO, a_.RTOL, a_.ATOL)) {
    illegalExit();
    return;
  }
  if (!first) {
    L_ = workLayout(a_.NEQ, iwork_(iw::NSTATE), iwork_(iw::MAXORD), a_.NRT, iwork_(iw::LENPD),
                    a_.INFO, a_.IWORK);
  }
  // Options whose algorithms this integrator does not have end the call
  // before anything is computed with them.
  if (const int k = extensionElement(a_.INFO, iwork_(iw::MATKIND), first, a_.EXT20); k != 0) {
    reportInput(InputMsg::Extension, k, info_(k));
    illegalExit();
    return;
  }

  if (settings_.nsensblocks > 0) {
    ext_.SENSWORK = at(L_.sens);
    ext_.SENSPIVOTS = a_.IWORK + (L_.ipvt + L_.leniwp - 1);
    if (info_(info::SENS_NORMS) == 0) ext_.ERRBLOCKS = settings_.nsensblocks + 1;
    corrector_ = DNEDS;
  }
  const Exit exit = first ? firstCall() : continuationCall();
  if (exit == Exit::Success) successfulReturn();
  if (exit == Exit::Illegal) illegalExit();
}

// Error weights from v into WT, inverted, and the error-test weights VT;
// false when some weight is not positive (WT is then left as formed).
bool Call::weightsFrom(const double* v) {
  DDAWTS(a_.NEQ, info_(info::TOL_VECTORS), a_.RTOL, a_.ATOL, v, wt(), a_.RPAR, a_.IPAR);
  int ier = 0;
  DINVWT(a_.NEQ, wt(), ier);
  if (ier != 0) return false;
  fillTestWeights();
  return true;
}

void Call::fillTestWeights() {
  if (!L_.separate_vt) return;
  Vec1 v(vt());
  Vec1 w(wt());
  for (int i = 1; i <= a_.NEQ; ++i) v(i) = w(i);
  if (info_(info::EXCLUDE_ALGEBRAIC) == 1) {
    Vec1 idv(id());
    for (int i = 1; i <= ny(); ++i) {
      if (idv(i) < 0) v(i) = 0.0;
    }
  }
  if (info_(info::TRAILING_WEIGHTS) == 1 && info_(info::NTRAILING) > 0) {
    for (int i = ny() - info_(info::NTRAILING) + 1; i <= ny(); ++i) v(i) = 0.0;
  }
  // Each sensitivity block leaves out the same components as the state.
  for (int b = 1; b <= settings_.nsensblocks; ++b) {
    for (int i = 1; i <= ny(); ++i) {
      if (v(i) == 0.0) v(b * ny() + i) = 0.0;
    }
  }
}

// First step size H0 into h0. With checks = false the input checks of the
// given H0 and of TSTOP are skipped (the second computation after the
// initial values); the HMAX bound and the TSTOP clamp always apply.
void Call::firstStepSize(double& h0, double tdist, bool checks, Exit& exit) {
  exit = Exit::Success;
  const double tout = a_.TOUT;
  if (info_(info::USE_H0) == 0) {
    // A thousandth of the interval, but no more than lets the solution move
    // by about half a tolerance unit along the initial derivative.
    h0 = 0.001 * tdist;
    const double ypnorm = ext_.ERRBLOCKS == 1 ? DDWNRM(ny(), a_.YPRIME, vt(), a_.RPAR, a_.IPAR)
                                              : blockNorm(ext_.ERRBLOCKS, ny(), a_.YPRIME, vt());
    if (ypnorm > 0.5 / h0) h0 = 0.5 / ypnorm;
    h0 = signOf(h0, tout - T_);
  } else {
    h0 = rwork_(rw::H);
    if (checks && (tout - T_) * h0 < 0.0) {
      reportInput(InputMsg::ToutBehindT, 0, 0, tout, T_);
      exit = Exit::Illegal;
      return;
    }
    if (checks && h0 == 0.0) {
      reportInput(InputMsg::H0Zero);
      exit = Exit::Illegal;
      return;
    }
  }
  clampToHmax(h0);
  if (info_(info::USE_TSTOP) == 1) {
    tstop_ = rwork_(rw::TSTOP);
    tcur_ = T_;
    if (checks && (tstop_ - T_) * h0 <= 0.0) {
      reportInput(InputMsg::TstopBehindT, 0, 0, tstop_, tcur_);
      exit = Exit::Illegal;
      return;
    }
    if ((T_ + h0 - tstop_) * h0 > 0.0) h0 = tstop_ - T_;
    if (checks && (tstop_ - tout) * h0 < 0.0) {
      reportInput(InputMsg::TstopBehindTout, 0, 0, tstop_, tout);
      exit = Exit::Illegal;
      return;
    }
  }
}

Exit Call::firstCall() {
  tcur_ = T_;
  IDID_ = idid::STEP_TAKEN;
  if (!weightsFrom(a_.Y)) {
    reportInput(InputMsg::WeightNotPositive);
    return Exit::Illegal;
  }
  uround_ = D1MACH(4);
  rwork_(rw::UROUND) = uround_;
  hmin_ = 4.0 * uround_ * std::max(std::fabs(T_), std::fabs(a_.TOUT));

  if (info_(info::INITIAL_VALUES) != 0) {
    if (info_(info::IC_CONTROLS) == 0) {
      rwork_(rw::STPTOL) = std::pow(uround_, 0.6667);
    } else if (rwork_(rw::STPTOL) <= 0.0) {
      reportInput(InputMsg::IcControls);
      return Exit::Illegal;
    }
  }
  rwork_(rw::EPCON) = 0.33;
  rwork_(rw::SQRTNY) = std::sqrt(static_cast<double>(ny()));
  rwork_(rw::RSQRTNY) = 1.0 / rwork_(rw::SQRTNY);
  if (info_(info::KEEP_SENSDQ) == 0) rwork_(rw::SENSDQ) = 0.001;

  const double tdist = std::fabs(a_.TOUT - T_);
  if (tdist < hmin_) {
    reportInput(InputMsg::ToutTooClose, 0, 0, a_.TOUT, T_);
    return Exit::Illegal;
  }

  double h0 = 0.0;
  Exit exit = Exit::Success;
  firstStepSize(h0, tdist, true, exit);
  if (exit != Exit::Success) return exit;

  if (info_(info::INITIAL_VALUES) != 0) {
    exit = initialValues(h0, tdist);
    // A stop after the initial values returns with IDID = 4, or with the 5
    // of a second pass that failed.
    if (exit != Exit::Success || info_(info::STOP_AFTER_IC) == 1) return exit;
  }

  h_ = h0;
  rwork_(rw::H) = h_;

  // History of an order-one start: the solution and H times its derivative.
  Mat1 p(phi(), a_.NEQ);
  for (int i = 1; i <= a_.NEQ; ++i) {
    p(i, 1) = y_(i);
    p(i, 2) = h_ * yp_(i);
  }
  rwork_(rw::TROOT0) = T_;
  iwork_(iw::ROOTFOUND) = 0;
  Vec1 ps(psi());
  ps(1) = h_;
  ps(2) = 2.0 * h_;
  iwork_(iw::ORDERPREV) = 1;

  if (a_.NRT > 0) {
    int irt = 0;
    rootCheck(RootCheckJob::Start, irt);
    if (irt != 0) {
      reportInput(InputMsg::RootAtStart);
      return Exit::Illegal;
    }
  }
  return stepLoop();
}

// Consistent initial values in two passes. The second pass starts again
// from the first pass's result with fresh weights, which makes the values
// consistent to the tighter scale of the corrected Y. For INFO(11) = 1 the
// derivatives restart from 0; for INFO(11) = 2 the caller's YPRIME, from
// which Y is computed, is kept.
Exit Call::initialValues(double& h0, double tdist) {
  const int icopt = info_(info::INITIAL_VALUES);
  const double epconi = rwork_(rw::EPINIT) * rwork_(rw::EPCON);
  int alldiff = 0;
  if (icopt == 1) {
    alldiff = 1;
    Vec1 idv(id());
    for (int i = 1; i <= ny(); ++i) {
      if (idv(i) < 0) alldiff = 0;
    }
  }
  for (int nic = 1; nic <= 2; ++nic) {
    DDASIC(T_, a_.Y, a_.YPRIME, ny(), icopt, id(), a_.RES, a_.JAC, a_.PSOL, h0, wt(), nic,
           IDID_, a_.RPAR, a_.IPAR, historyColumn(1), at(L_.delta), at(L_.e), historyColumn(3),
           historyColumn(4), at(L_.wm), a_.IWORK, uround_, rwork_(rw::EPLI), rwork_(rw::SQRTNY),
           rwork_(rw::RSQRTNY), epconi, tdist, alldiff, rwork_(rw::STPTOL),
           info_(info::KRYLOV_FLAG), settings_.constrained,
           a_.IWORK + (iw::ICNSTR - 1), DDASID, ext_);
    if (IDID_ < 0) {
      h_ = h0;
      if (IDID_ != idid::INITIAL_VALUES_FAILED) reportInitialValuesFailed(tcur_, h0);
      errorReturn(h0);
      return Exit::Error;
    }
    if (nic == 1) {
      if (icopt == 1) {
        for (int i = 1; i <= ny(); ++i) yp_(i) = 0.0;
      }
      if (!weightsFrom(a_.Y)) {
        reportInput(InputMsg::WeightNotPositive);
        return Exit::Illegal;
      }
    }
  }
  if (IDID_ == idid::IC_SECOND_PASS_FAILED) reportSecondStageWarning();
  if (settings_.nsensblocks > 0) {
    const int code = sensitivityInitialValues(
        T_, a_.Y, a_.YPRIME, icopt, id(), a_.RES, a_.JAC, h0, wt(), at(L_.delta), at(L_.e),
        at(L_.wm), a_.IWORK, uround_, rwork_(rw::EPCON), epconi, tdist, alldiff, a_.RPAR,
        a_.IPAR, ext_);
    if (code < 0) {
      IDID_ = code;
      h_ = h0;
      if (IDID_ != idid::INITIAL_VALUES_FAILED) reportInitialValuesFailed(tcur_, h0);
      errorReturn(h0);
      return Exit::Error;
    }
  }
  if (info_(info::STOP_AFTER_IC) == 1) {
    if (IDID_ != idid::IC_SECOND_PASS_FAILED) IDID_ = idid::INITIAL_VALUES_DONE;
    h_ = h0;
    rwork_(rw::HPREV) = h0;
    return Exit::Success;
  }
  if (!weightsFrom(a_.Y)) {
    reportInput(InputMsg::WeightNotPositive);
    return Exit::Illegal;
  }
  Exit exit = Exit::Success;
  firstStepSize(h0, tdist, false, exit);
  return exit;
}

Exit Call::continuationCall() {
  uround_ = rwork_(rw::UROUND);
  tcur_ = rwork_(rw::TCUR);
  h_ = rwork_(rw::H);
  const double tout = a_.TOUT;

  if (a_.NRT > 0) {
    int irt = 0;
    rootCheck(RootCheckJob::Continuation, irt);
    if (irt == 1) return rootReturn();
  }
  clampToHmax(h_);
  if (T_ == tout) {
    reportInput(InputMsg::ToutEqualsT, 0, 0, tout, T_);
    return Exit::Illegal;
  }
  if ((T_ - tout) * h_ > 0.0) {
    reportInput(InputMsg::ToutBehindT, 0, 0, tout, T_);
    return Exit::Illegal;
  }

  const bool every_step = info_(info::EVERY_STEP) == 1;
  // Output left over from the last step: a step that already passed T (and
  // maybe TOUT) is returned from without integrating further.
  auto pendingOutput = [&]() {
    if ((tcur_ - tout) * h_ >= 0.0) return returnAt(tout, idid::TOUT_REACHED);
    return returnAt(tcur_, idid::STEP_TAKEN);
  };

  if (info_(info::USE_TSTOP) == 0) {
    if (!every_step) {
      if ((tcur_ - tout) * h_ >= 0.0) return returnAt(tout, idid::TOUT_REACHED);
      return stepLoop();
    }
    if ((tcur_ - T_) * h_ <= 0.0) return stepLoop();
    return pendingOutput();
  }

  tstop_ = rwork_(rw::TSTOP);
  // TSTOP lies behind the integration only when TCUR has passed it and does
  // not count as equal to it. A step clamped to TSTOP ends on it (or, after
  // rounding of TCUR + (TSTOP - TCUR), a unit in the last place past it) and
  // may have returned at an earlier TOUT; the next call, towards TSTOP
  // itself, must hand out that output, not be refused.
  if ((tcur_ - tstop_) * h_ > 0.0 && !nearTstop()) {
    reportInput(InputMsg::TstopBehindT, 0, 0, tstop_, tcur_);
    return Exit::Illegal;
  }
  if ((tstop_ - tout) * h_ < 0.0) {
    reportInput(InputMsg::TstopBehindTout, 0, 0, tstop_, tout);
    return Exit::Illegal;
  }
  if (every_step) {
    if ((tcur_ - T_) * h_ > 0.0) return pendingOutput();
  } else if ((tcur_ - tout) * h_ >= 0.0) {
    return returnAt(tout, idid::TOUT_REACHED);
  }
  if (nearTstop()) return returnAt(tstop_, idid::TSTOP_REACHED);
  if ((tcur_ + h_ - tstop_) * h_ > 0.0) {
    h_ = tstop_ - tcur_;
    rwork_(rw::H) = h_;
  }
  return stepLoop();
}

Exit Call::stepLoop() {
  for (;;) {
    if (!readyForStep()) {
      errorReturn(h_);
      return Exit::Error;
    }
    takeStep();
    if (IDID_ < 0) {
      errorReturn(h_);
      return Exit::Error;
    }
    if (a_.NRT > 0) {
      int irt = 0;
      rootCheck(RootCheckJob::AfterStep, irt);
      if (irt == 1) return rootReturn();
    }
    if (const std::optional<Exit> exit = outputAfterStep()) return *exit;
  }
}

// The tests before every step: the step limit of the call, positive
// weights at the current solution, tolerances the arithmetic can resolve.
// False with the error code in IDID; otherwise HMIN and the HMAX bound are
// applied for the step.
bool Call::readyForStep() {
  if (iwork_(iw::NSTEPS) - iwork_(iw::NSTCALL) >= kMaxStepsPerCall) {
    IDID_ = idid::TOO_MUCH_WORK;
    return false;
  }
  double* y = historyColumn(1);
  if (!weightsFrom(y)) {
    IDID_ = idid::WEIGHT_NOT_POSITIVE;
    return false;
  }
  // Tolerances below what the arithmetic can resolve at this solution size
  // are enlarged to it, and the caller is told.
  const double r = 100.0 * uround_ * DDWNRM(ny(), y, wt(), a_.RPAR, a_.IPAR);
  if (r > 1.0) {
    const int n = info_(info::TOL_VECTORS) == 1 ? a_.NEQ : 1;
    for (int i = 0; i < n; ++i) {
      a_.RTOL[i] = r * a_.RTOL[i];
      a_.ATOL[i] = r * a_.ATOL[i];
    }
    IDID_ = idid::TOLERANCES_ENLARGED;
    tolfactor_ = r;
    return false;
  }
  hmin_ = 4.0 * uround_ * std::max(std::fabs(tcur_), std::fabs(a_.TOUT));
  clampToHmax(h_);
  return true;
}

// One step of DDSTP from the state in the work arrays.
void Call::takeStep() {
  // The first-step flag of the step is INFO(1), except when an error return
  // came before the first step (tolerances enlarged, IDID = -2) and the
  // caller went on with INFO(1) = 1: the step is still the first, and its
  // history must match the step size this call has arrived at.
  int jstart = info_(info::CALL);
  if (settings_.firststep == 1) {
    jstart = 0;
    Vec1 ps(psi());
    if (h_ != ps(1)) {
      const double rh = h_ / ps(1);
      scalePairs(a_.NEQ, rh, historyColumn(2));
      ps(1) = h_;
      ps(2) = 2.0 * h_;
    }
  }
  DDSTP(tcur_, a_.Y, a_.YPRIME, a_.NEQ, a_.RES, a_.JAC, a_.PSOL, h_, wt(), vt(), jstart, IDID_,
        a_.RPAR, a_.IPAR, phi(), a_.NEQ, at(L_.savr), at(L_.delta), at(L_.e), at(L_.wm), a_.IWORK,
        at(rw::ALPHA), at(rw::BETA), at(rw::GAMMA), psi(), at(rw::SIGMA), rwork_(rw::CJ),
        rwork_(rw::CJMAT), rwork_(rw::HPREV), rwork_(rw::RATEMEM), hmin_, uround_,
        rwork_(rw::EPLI), rwork_(rw::SQRTNY), rwork_(rw::RSQRTNY), rwork_(rw::EPCON),
        iwork_(iw::STEPPHASE), iwork_(iw::MATSTATE), info_(info::KRYLOV_FLAG), iwork_(iw::ORDER),
        iwork_(iw::ORDERPREV), iwork_(iw::NSAMEH), settings_.nonneg, info_(info::KRYLOV),
        corrector_, ext_);
  info_(info::CALL) = jstart;
  if (settings_.firststep == 1) {
    settings_.firststep = 0;
    iwork_(iw::FIRSTCALL) = firstcall::pack(settings_);
  }
}

// After a successful step: the return it makes the call take, if any. When
// the integration goes on towards TSTOP, the next step is clamped to end
// there.
std::optional<Exit> Call::outputAfterStep() {
  const double tout = a_.TOUT;
  const bool every_step = info_(info::EVERY_STEP) == 1;
  if (info_(info::USE_TSTOP) == 0) {
    if ((tcur_ - tout) * h_ >= 0.0) return returnAt(tout, idid::TOUT_REACHED);
    if (every_step) return stepReturn();
    return std::nullopt;
  }
  // With TSTOP a step ending exactly at TOUT goes on to TSTOP's test.
  if ((tcur_ - tout) * h_ > 0.0) return returnAt(tout, idid::TOUT_REACHED);
  if (nearTstop()) return returnAt(tstop_, idid::TSTOP_REACHED);
  if (every_step) return stepReturn();
  if ((tcur_ + h_ - tstop_) * h_ > 0.0) h_ = tstop_ - tcur_;
  return std::nullopt;
}

bool Call::rootCheck(RootCheckJob job, int& irt) {
  // The root functions see the state: with sensitivities only its NY
  // components are interpolated for them (a root's return interpolates the
  // rest).
  DRCHEK(jobCode(job), a_.RT, a_.NRT, ny(), tcur_, a_.TOUT, a_.Y, a_.YPRIME, phi(), a_.NEQ, psi(),
         iwork_(iw::ORDERPREV), at(L_.rootv0), at(L_.rootv1), at(L_.rootvx), a_.JROOT, irt,
         uround_, info_(info::EVERY_STEP), a_.RWORK, a_.IWORK, a_.RPAR, a_.IPAR, a_.SENPAR);
  return irt != 0;
}

}  // namespace

void runCall(const CallArgs& args) {
  Call call(args);
  call.run();
}

}  // namespace vrfb::dae
