#include "sqp/sqpopt.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "common/onebased.h"
#include "sqp/kernels.h"
#include "sqp/ldl.h"
#include "sqp/linmin.h"
#include "sqp/lsq.h"

namespace vrfb::sqp {

namespace {

// Resets of the factor to the identity allowed in one run; the next
// non-descent event ends the run with the relaxed convergence test.
constexpr int MAX_RESETS = 5;
// Backtracking: trial points beyond the first before a step is taken
// whatever its merit.
constexpr int MAX_BACKTRACKS = 10;
// Relaxed subproblem: first weight of the relaxation variable, its growth
// per failed solve, and the number of solves tried.
constexpr double RELAX_WEIGHT0 = 100.0;
constexpr double RELAX_GROWTH = 10.0;
constexpr int RELAX_SOLVES = 6;

// Elements of WORK in front of SUBWORK, which reserves LDCON for the penalty
// weights and for the constraint part of the multipliers.
int fixedLength(int LDCON, int NVAR) {
  const int p = NVAR + 1;
  return LDCON + (NVAR * p / 2 + 1) + NVAR + (LDCON + 2 * NVAR) + 3 * p;
}

int workspaceCode(int lenwork, int lenjwork) {
  return 1000 * std::max(10, lenwork) + std::max(10, lenjwork);
}

// Violation of constraint j at values c: |c_j| for an equality, the amount
// below zero for an inequality.
double violation(int j, int NEQC, double cj) {
  const double h = j <= NEQC ? cj : 0.0;
  return std::max(-cj, h);
}

// sum_j weight(j) * v_j, or the unweighted sum when weight is null.
double violationSum(int NCON, int NEQC, const double* CVAL, const double* weight) {
  Vec1 c(CVAL);
  Vec1 wt(weight);
  double sum = 0.0;
  for (int j = 1; j <= NCON; ++j) {
    const double v = violation(j, NEQC, c(j));
    sum = sum + (weight != nullptr ? wt(j) * v : v);
  }
  return sum;
}

}  // namespace

SqpWorkLayout sqpWorkLayout(int LDCON, int NVAR) {
  SqpWorkLayout L{};
  L.PENWT = 1;
  L.LFAC = L.PENWT + LDCON;
  L.RELAXWT = L.LFAC + NVAR * (NVAR + 1) / 2;
  L.XSAVE = L.RELAXWT + 1;
  L.MULT = L.XSAVE + NVAR;
  L.SDIR = L.MULT + 2 * NVAR + LDCON;
  L.UVEC = L.SDIR + NVAR + 1;
  L.VVEC = L.UVEC + NVAR + 1;
  L.SUBWORK = L.VVEC + NVAR + 1;
  return L;
}

int sqpWorkTested(int NCON, int NEQC, int NVAR) {
  const int p = NVAR + 1;
  const int q = NCON - NEQC + 2 * p;
  return (3 * p + NCON) * (p + 1) + (p - NEQC + 1) * (q + 2) + 2 * q + (p + q) * (p - NEQC) +
         2 * NEQC + (p * NVAR) / 2 + 2 * NCON + 3 * NVAR + 4 * p + 1;
}

int sqpWorkNeeded(int NCON, int NEQC, int LDCON, int NVAR) {
  const int sub = std::max(lsqWorkLength(NCON, NEQC, NVAR), lsqWorkLength(NCON, NEQC, NVAR + 1));
  return std::max(sqpWorkTested(NCON, NEQC, NVAR), fixedLength(LDCON, NVAR) + sub);
}

int sqpJworkNeeded(int NCON, int NEQC, int NVAR) {
  const int p = NVAR + 1;
  const int q = NCON - NEQC + 2 * p;
  return std::max(q, p - NEQC);
}

void SQPOPT(int NCON, int NEQC, int LDCON, int NVAR, double* X, const double* XLOW,
            const double* XUPP, double FVAL, const double* CVAL, double* GRAD, double* CJAC,
            double& ACC, int& ITER, int& MODE, double* WORK, int LENWORK, int* JWORK,
            int LENJWORK, SqpState& state) {
  assert(NVAR >= 1 && NCON >= 0 && NEQC >= 0 && NEQC <= NCON && LDCON >= std::max(1, NCON));

  const int lenw = sqpWorkTested(NCON, NEQC, NVAR);
  const int lenjw = sqpJworkNeeded(NCON, NEQC, NVAR);
  if (LENWORK < lenw || LENJWORK < lenjw) {
    MODE = workspaceCode(lenw, lenjw);
    return;
  }
  // Only a leading dimension far above NCON, or far more equalities than
  // variables, can make the fixed arrays themselves longer than the tested
  // length.
  const int fixed = fixedLength(LDCON, NVAR);
  if (LENWORK < fixed) {
    MODE = workspaceCode(sqpWorkNeeded(NCON, NEQC, LDCON, NVAR), lenjw);
    return;
  }

  const SqpWorkLayout L = sqpWorkLayout(LDCON, NVAR);
  assert(L.SUBWORK - 1 == fixed);
  Vec1 w(WORK);

  SQPOPTB(NCON, NEQC, LDCON, NVAR, X, XLOW, XUPP, FVAL, CVAL, GRAD, CJAC, ACC, ITER, MODE,
          w.at(L.MULT), w.at(L.LFAC), w.at(L.XSAVE), w.at(L.PENWT), w.at(L.SDIR), w.at(L.UVEC),
          w.at(L.VVEC), w.at(L.SUBWORK), JWORK, LENWORK - fixed, state);
}

namespace {

// The steps of one iteration. A call of SQPOPTB enters at Start (MODE 0),
// Trial (MODE > 0, the merit of a trial point is due) or Update (MODE < 0,
// the gradients at the new iterate are in); it ends at Done with a request
// or a final code in MODE.
enum class Step { Start, Reset, Iterate, Trial, Update, Done };

// One call of SQPOPTB: its arguments as 1-based views, and the steps of the
// iteration as members. Lives on the stack of SQPOPTB only; everything that
// outlasts the call is in the caller's SqpState and workspace.
class Iteration {
 public:
  Iteration(int NCON, int NEQC, int LDCON, int NVAR, double* X, const double* XLOW,
            const double* XUPP, double FVAL, const double* CVAL, double* GRAD, double* CJAC,
            double& ACC, int& ITER, int& MODE, double* MULT, double* LFAC, double* XSAVE,
            double* PENWT, double* SDIR, double* UVEC, double* VVEC, double* SUBWORK,
            int* JWORK, int LENSUB, SqpState& state)
      : NCON(NCON), NEQC(NEQC), LDCON(LDCON), NVAR(NVAR), X(X), FVAL(FVAL), CVAL(CVAL),
        GRAD(GRAD), CJAC(CJAC), ACC(ACC), ITER(ITER), MODE(MODE), MULT(MULT), LFAC(LFAC),
        XSAVE(XSAVE), PENWT(PENWT), SDIR(SDIR), UVEC(UVEC), VVEC(VVEC), SUBWORK(SUBWORK),
        JWORK(JWORK), LENSUB(LENSUB), s(state), x(X), xlow(XLOW), xupp(XUPP), c(CVAL),
        grad(GRAD), cjac(CJAC, LDCON), mult(MULT), lfac(LFAC), penwt(PENWT), sdir(SDIR),
        uvec(UVEC), vvec(VVEC) {}

  void run(Step step) {
    while (step != Step::Done) {
      switch (step) {
        case Step::Start: step = start(); break;
        case Step::Reset: step = resetFactor(); break;
        case Step::Iterate: step = iterate(); break;
        case Step::Trial: step = trial(); break;
        case Step::Update: step = updateFactor(); break;
        case Step::Done: break;
      }
    }
  }

 private:
  Step start();
  Step resetFactor();
  Step iterate();
  bool solveSubproblem();
  bool solveRelaxedSubproblem();
  bool subproblemFits(int nunknowns);
  double updatePenaltyWeights();
  Step startLineSearch(double slope);
  Step trial();
  void backtrackStep();
  bool exactSearch(double merit);
  void finalTest();
  Step updateFactor();
  void hessianTimesStep();

  const int NCON, NEQC, LDCON, NVAR;
  const int NRELAX = NVAR + 1;               // unknowns of the relaxed subproblem, delta the last
  const int NFACTOR = NVAR * (NVAR + 1) / 2;  // length of the packed L*D*L' factor
  const int IRELAXWT = NFACTOR + 1;          // position of the relaxation weight in LFAC
  double* const X;
  const double FVAL;
  const double* const CVAL;
  double* const GRAD;
  double* const CJAC;
  double& ACC;
  int& ITER;
  int& MODE;
  double* const MULT;
  double* const LFAC;
  double* const XSAVE;
  double* const PENWT;
  double* const SDIR;
  double* const UVEC;
  double* const VVEC;
  double* const SUBWORK;
  int* const JWORK;
  const int LENSUB;
  SqpState& s;
  Vec1<double> x;
  Vec1<const double> xlow, xupp, c;
  Vec1<double> grad;
  Mat1<double> cjac;
  Vec1<double> mult, lfac, penwt, sdir, uvec, vvec;
};

// First call of a run: settings from ITER and ACC, a zero step and zero
// penalty weights, then the identity factor.
Step Iteration::start() {
  const double zero = 0.0;
  s.MAXITER = ITER;
  s.EXACTLS = ACC < 0.0 ? 1 : 0;
  ACC = std::fabs(ACC);
  s.TOLREL = 10.0 * ACC;
  ITER = 0;
  s.NRESET = 0;
  DCOPY_(NVAR, &zero, 0, SDIR, 1);
  penwt(1) = 0.0;
  DCOPY_(NCON, &zero, 0, PENWT, 1);
  return Step::Reset;
}

// The factor becomes the identity, unless it has been reset too often: the
// run then ends with the relaxed convergence test.
Step Iteration::resetFactor() {
  const double zero = 0.0;
  ++s.NRESET;
  if (s.NRESET > MAX_RESETS) {
    // Relaxed convergence test: the point has stopped moving although
    // the direction no longer descends. Only a point that also meets
    // the constraints to the relaxed tolerance counts as converged: a
    // relaxed subproblem (delta = 1) gives a zero slope at an
    // infeasible point too, when the constraints cannot be met.
    const bool small =
        std::fabs(FVAL - s.FSAVE) < s.TOLREL || DNRM2_(NVAR, SDIR, 1) < s.TOLREL;
    const bool feasible = violationSum(NCON, NEQC, CVAL, nullptr) < s.TOLREL;
    MODE = (small && s.DIRDER < s.TOLREL && feasible) ? 0 : 8;
    return Step::Done;
  }
  // Identity factor; the relaxation weight behind it is kept.
  DCOPY_(NFACTOR, &zero, 0, LFAC, 1);
  int id = 1;
  for (int i = 1; i <= NVAR; ++i) {
    lfac(id) = 1.0;
    id = id + NVAR + 1 - i;
  }
  return Step::Iterate;
}

// A new iteration at the accepted point X: the search direction, the
// optimality test, and the first trial point of the line search.
Step Iteration::iterate() {
  ++ITER;
  MODE = 9;
  if (ITER > s.MAXITER) return Step::Done;
  if (!solveSubproblem()) return Step::Done;

  // Gradient of the Lagrangian at the current point, kept for the
  // update.
  for (int i = 1; i <= NVAR; ++i) {
    vvec(i) = grad(i) - DDOT_(NCON, cjac.at(1, i), 1, MULT, 1);
  }
  s.FSAVE = FVAL;
  DCOPY_(NVAR, X, 1, XSAVE, 1);
  const double slope = DDOT_(NVAR, GRAD, 1, SDIR, 1);
  const double optimality = std::fabs(slope) + updatePenaltyWeights();
  const double infeasibility = violationSum(NCON, NEQC, CVAL, nullptr);
  MODE = 0;
  if (optimality < ACC && infeasibility < ACC) return Step::Done;
  return startLineSearch(slope);
}

// Search direction SDIR from the quadratic subproblem, with the step bounds
// XLOW - X and XUPP - X (NaN stays NaN: no bound). False when the call ends
// (MODE then holds the code).
bool Iteration::solveSubproblem() {
  for (int i = 1; i <= NVAR; ++i) {
    uvec(i) = xlow(i) - x(i);
    vvec(i) = xupp(i) - x(i);
  }
  s.RELAXF = 1.0;
  if (!subproblemFits(NVAR)) return false;
  LSQ(NCON, NEQC, NVAR, IRELAXWT, LDCON, LFAC, GRAD, CJAC, CVAL, UVEC, VVEC, SDIR, MULT,
      SUBWORK, JWORK, MODE);
  if (MODE == 6 && NVAR == NEQC) MODE = 4;
  if (MODE == 4 && !solveRelaxedSubproblem()) return false;
  return MODE == 1;
}

// Inconsistent linearisation: solve again with an extra unknown delta in
// [0, 1] that scales the values of the equalities and of the violated
// inequalities by 1 - delta; delta is penalised by the relaxation weight,
// raised until the problem becomes solvable. False when the call ends.
bool Iteration::solveRelaxedSubproblem() {
  const double zero = 0.0;
  if (!subproblemFits(NRELAX)) return false;
  for (int j = 1; j <= NCON; ++j) {
    cjac(j, NRELAX) = j <= NEQC ? -c(j) : std::max(-c(j), 0.0);
  }
  DCOPY_(NVAR, &zero, 0, SDIR, 1);
  grad(NRELAX) = 0.0;
  lfac(IRELAXWT) = RELAX_WEIGHT0;
  sdir(NRELAX) = 1.0;
  uvec(NRELAX) = 0.0;
  vvec(NRELAX) = 1.0;
  int solves = 0;
  for (;;) {
    LSQ(NCON, NEQC, NRELAX, IRELAXWT, LDCON, LFAC, GRAD, CJAC, CVAL, UVEC, VVEC, SDIR,
        MULT, SUBWORK, JWORK, MODE);
    s.RELAXF = 1.0 - sdir(NRELAX);
    if (MODE != 4) return true;
    lfac(IRELAXWT) = RELAX_GROWTH * lfac(IRELAXWT);
    ++solves;
    if (solves >= RELAX_SOLVES) return false;
  }
}

// Whether the subproblem with nunknowns unknowns fits in SUBWORK; if not,
// MODE becomes the workspace code of the full length.
bool Iteration::subproblemFits(int nunknowns) {
  if (LENSUB >= lsqWorkLength(NCON, NEQC, nunknowns)) return true;
  MODE = workspaceCode(sqpWorkNeeded(NCON, NEQC, LDCON, NVAR), sqpJworkNeeded(NCON, NEQC, NVAR));
  return false;
}

// The new penalty weights follow the multipliers but decay only halfway
// towards them. Returns sum_j |multiplier_j| * |c_j|, the complementarity
// part of the optimality test.
double Iteration::updatePenaltyWeights() {
  double complementarity = 0.0;
  for (int j = 1; j <= NCON; ++j) {
    const double r = std::fabs(mult(j));
    penwt(j) = std::max(r, (penwt(j) + r) / 2.0);
    complementarity = complementarity + r * std::fabs(c(j));
  }
  return complementarity;
}

// Merit function at the current point and its slope along the step; a
// direction that does not descend resets the factor, otherwise the first
// trial point goes out.
Step Iteration::startLineSearch(double slope) {
  const double p = violationSum(NCON, NEQC, CVAL, PENWT);
  s.MERIT0 = FVAL + p;
  s.DIRDER = slope - p * s.RELAXF;
  MODE = 8;
  if (s.DIRDER >= 0.0) return Step::Reset;
  s.NTRIAL = 0;
  s.ALPHA = 1.0;
  if (s.EXACTLS == 1) {
    if (exactSearch(0.0)) finalTest();
    return Step::Done;
  }
  backtrackStep();
  return Step::Done;
}

// FVAL and CVAL are those of the trial point in X: accept it, or send the
// next trial point.
Step Iteration::trial() {
  const double merit = FVAL + violationSum(NCON, NEQC, CVAL, PENWT);
  const double dmerit = merit - s.MERIT0;
  if (s.EXACTLS == 0 || s.NTRIAL > 3) {
    // Armijo test against a tenth of the slope; otherwise the minimiser
    // of the quadratic through merit(0), its slope and merit(1) along
    // the current step, but no less than a tenth of it (also for a NaN
    // merit value).
    if (dmerit <= s.DIRDER / 10.0 || s.NTRIAL > MAX_BACKTRACKS) {
      finalTest();
      return Step::Done;
    }
    s.ALPHA = s.DIRDER / (2.0 * (s.DIRDER - dmerit));
    if (s.ALPHA < 0.1 || std::isnan(s.ALPHA)) s.ALPHA = 0.1;
    backtrackStep();
    return Step::Done;
  }
  if (exactSearch(merit)) finalTest();
  return Step::Done;
}

// Backtracking: the step is cut by ALPHA and the next trial point,
// XSAVE + SDIR, goes out with MODE 1.
void Iteration::backtrackStep() {
  ++s.NTRIAL;
  s.DIRDER = s.ALPHA * s.DIRDER;
  DSCAL_(NVAR, s.ALPHA, SDIR, 1);
  DCOPY_(NVAR, XSAVE, 1, X, 1);
  DAXPY_(NVAR, 1.0, SDIR, 1, X, 1);
  MODE = 1;
}

// The derivative-free search, given the merit at the last trial point (not
// read before the first): true when it has finished, otherwise the next
// trial point has gone out with MODE 1.
bool Iteration::exactSearch(double merit) {
  if (s.NTRIAL != 3) {
    s.ALPHA = LINMIN(s.NTRIAL, 0.1, 1.0, merit, s.TOLREL, s.linmin);
    DCOPY_(NVAR, XSAVE, 1, X, 1);
    DAXPY_(NVAR, s.ALPHA, SDIR, 1, X, 1);
    MODE = 1;
    return false;
  }
  // The result of the search is the point evaluated last.
  DSCAL_(NVAR, s.ALPHA, SDIR, 1);
  if (!std::isnan(merit)) return true;
  // Every point the search could find failed to evaluate (NaN merit).
  // Such a point is never taken as the new iterate: the search goes on
  // backtracking from it, a tenth of the step at a time, as the
  // backtracking search does after a NaN (NTRIAL > 3 marks this phase).
  s.DIRDER = s.ALPHA * s.DIRDER;
  s.ALPHA = 0.1;
  backtrackStep();
  return false;
}

// End of an iteration at the accepted point: converged, or ask for the
// gradients there.
void Iteration::finalTest() {
  const double infeasibility = violationSum(NCON, NEQC, CVAL, nullptr);
  const bool small = std::fabs(FVAL - s.FSAVE) < ACC || DNRM2_(NVAR, SDIR, 1) < ACC;
  MODE = (infeasibility < ACC && small) ? 0 : -1;
}

// Damped BFGS update of the factor with the step s = SDIR and the change y
// of the Lagrangian gradient, then the next iteration.
Step Iteration::updateFactor() {
  // y = change of the Lagrangian gradient over the step, with this
  // iteration's multipliers.
  for (int i = 1; i <= NVAR; ++i) {
    uvec(i) = grad(i) - DDOT_(NCON, cjac.at(1, i), 1, MULT, 1) - vvec(i);
  }
  hessianTimesStep();
  // Damping: y is moved towards B s until s'y >= 0.2 s'Bs, so that B
  // stays positive definite.
  double sy = DDOT_(NVAR, SDIR, 1, UVEC, 1);
  const double sBs = DDOT_(NVAR, SDIR, 1, VVEC, 1);
  const double syFloor = 0.2 * sBs;
  if (sy < syFloor) {
    const double theta = (sBs - syFloor) / (sBs - sy);
    DSCAL_(NVAR, theta, UVEC, 1);
    DAXPY_(NVAR, 1.0 - theta, VVEC, 1, UVEC, 1);
    sy = syFloor;
  }
  LDL(NVAR, LFAC, UVEC, 1.0 / sy, VVEC);
  LDL(NVAR, LFAC, VVEC, -1.0 / sBs, UVEC);
  return Step::Iterate;
}

// VVEC = B s from the factor: t = L's, t = D t, B s = L t (the last loop
// runs upwards so that it reads only entries not yet replaced).
void Iteration::hessianTimesStep() {
  int id = 1;
  for (int i = 1; i <= NVAR; ++i) {
    vvec(i) = sdir(i) + DDOT_(NVAR - i, lfac.at(id + 1), 1, sdir.at(std::min(i + 1, NVAR)), 1);
    id = id + NVAR + 1 - i;
  }
  id = 1;
  for (int i = 1; i <= NVAR; ++i) {
    vvec(i) = lfac(id) * vvec(i);
    id = id + NVAR + 1 - i;
  }
  for (int i = NVAR; i >= 1; --i) {
    // L(i, k) lies i - k positions behind D(k).
    double sum = 0.0;
    int dk = 1;
    for (int k = 1; k < i; ++k) {
      sum = sum + lfac(dk + i - k) * vvec(k);
      dk = dk + NVAR + 1 - k;
    }
    vvec(i) = vvec(i) + sum;
  }
}

}  // namespace

void SQPOPTB(int NCON, int NEQC, int LDCON, int NVAR, double* X, const double* XLOW,
             const double* XUPP, double FVAL, const double* CVAL, double* GRAD, double* CJAC,
             double& ACC, int& ITER, int& MODE, double* MULT, double* LFAC, double* XSAVE,
             double* PENWT, double* SDIR, double* UVEC, double* VVEC, double* SUBWORK,
             int* JWORK, int LENSUB, SqpState& state) {
  const Step first = MODE < 0 ? Step::Update : (MODE == 0 ? Step::Start : Step::Trial);
  Iteration(NCON, NEQC, LDCON, NVAR, X, XLOW, XUPP, FVAL, CVAL, GRAD, CJAC, ACC, ITER, MODE, MULT,
            LFAC, XSAVE, PENWT, SDIR, UVEC, VVEC, SUBWORK, JWORK, LENSUB, state)
      .run(first);
}

}  // namespace vrfb::sqp
