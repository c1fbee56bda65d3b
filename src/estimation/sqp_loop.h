// The optimizer loop: the one place that drives the SQP optimizer (SQPOPT)
// for this program, by reverse communication with fixed settings: no
// constraints, five variables within their bounds, accuracy 1.0e-9
// (backtracking line search), at most 1000 iterations. Every request it
// makes (MODE -1: gradient at a new iterate, MODE 1: objective at a trial
// point) is answered with objective and gradient (an evaluation). A request
// at the very point of the evaluation before it (the same bits; the
// gradient at the trial point just accepted, mostly) is answered from that
// evaluation's record, which gives what evaluating again would (the same
// objective, gradient, point left behind and console text) without
// simulating. MODE 0 (converged), 8 (no descent direction found) and 9
// (iteration limit reached) end the loop; any other code is handed back to
// the optimizer unchanged.
//
// What an evaluation is comes from the caller: the estimation run's six
// simulations side by side (estimation_run.h), or a serial, quiet one for
// an optimisation that itself runs inside a parallel batch (the starts of a
// multi-start run). The loop stops when a number it cannot go on with
// appears: an objective or a gradient element that is not finite, or a
// point from the optimizer with an element that is not finite.
//
// Console lines, when the loop prints: after every return of the optimizer
// " Mode :" and the code; before the evaluation for MODE -1 " Numerical
// gradient is supplied"; after each evaluation in the loop " Objective
// Function" and the value (report.h); and the console text of each
// evaluation (its simulations' messages), also when it is replayed.
#pragma once

#include <optional>
#include <string>

#include "common/function_ref.h"
#include "estimation/run_inputs.h"
#include "sqp/sqpopt.h"

namespace vrfb::estimation {

// Workspace of the optimizer for five variables and no constraints. The
// entry test asks for 411 reals; two more give the relaxed subproblem the
// room it needs with a constraint leading dimension of 1, so that it can
// never run short (see sqpWorkNeeded).
inline constexpr int kWorkLength = 413;
inline constexpr int kJworkLength = 12;

// The optimizer's settings for this program, and the codes of MODE on its
// return that the loop answers (an evaluation) or ends on.
inline constexpr double kSqpAccuracy = 1.0e-9;
inline constexpr int kSqpIterationLimit = 1000;
namespace sqpMode {
inline constexpr int kWantGradient = -1;
inline constexpr int kWantObjective = 1;
inline constexpr int kConverged = 0;
inline constexpr int kNoDescent = 8;
inline constexpr int kIterationLimitReached = 9;
}  // namespace sqpMode

// The last evaluation of a loop: the point it was asked at, and all it left.
struct EvaluationRecord {
  bool valid = false;
  double askedX[kParameters] = {};  // X on entry
  double leftX[kParameters] = {};   // X on return (moved as MY_GRAD moves it)
  double FVAL = 0;
  double GRAD[kParameters] = {};
  std::string console;              // what it wrote to the console, in order

  // Whether X has the bits of the point asked (not merely its values: 0.0
  // and -0.0 are different points to a simulation).
  bool isAt(const double* X) const;
  // Keeps an evaluation asked at askedAt that left X, FVAL and GRAD.
  void keep(const double* askedAt, const double* X, double FVAL, const double* GRAD);
  // Gives back what the evaluation left.
  void replay(double* X, double& FVAL, double* GRAD) const;
};

// The optimizer's variables, objective, gradient and workspace for one
// optimisation, and the record of its last evaluation.
struct SqpWorkspace {
  double X[kParameters] = {};             // the optimizer's variables
  double FVAL = 0;                        // objective at X
  double GRAD[kParameters + 1] = {};      // gradient; element 6 belongs to the optimizer
  double CVAL[1] = {};                    // no constraints: never read or written
  double CJAC[kParameters + 1] = {};      // no constraints: never read or written
  double ACC = 0;
  int ITER = 0;
  int MODE = 0;
  double WORK[kWorkLength] = {};
  int JWORK[kJworkLength] = {};
  SqpState sqp;
  EvaluationRecord last;                  // the last evaluation (see evaluateOrRecall)
};

// Why a loop ended without its result: a number it cannot go on with (an
// objective, a gradient element or a point that is not finite).
struct RunError {
  std::string message;  // one line, without the program's name
  const std::string& text() const { return message; }
};

// The optimizer, with SQPOPT's argument list (tests hand in scripted ones).
using Optimizer = FunctionRef<void(int NCON, int NEQC, int LDCON, int NVAR, double* X,
                                   const double* XLOW, const double* XUPP, double FVAL,
                                   const double* CVAL, double* GRAD, double* CJAC, double& ACC,
                                   int& ITER, int& MODE, double* WORK, int LENWORK, int* JWORK,
                                   int LENJWORK, SqpState& state)>;

// An evaluation afresh at w.X: FVAL and GRAD as ESTIMATE followed by MY_GRAD
// give them, X moved as MY_GRAD moves it, and the evaluation kept in w.last
// (with the console text it wrote, if any).
using Evaluator = FunctionRef<void(SqpWorkspace& w)>;

// A new iterate: the start after its evaluation, then each point at which
// the optimizer asked for the gradient (MODE -1), after its evaluation.
struct Iterate {
  int number = 0;             // 0: the start; then 1, 2, ...
  const double* X = nullptr;  // [5] the point as the evaluation left it (moved
                              // as MY_GRAD moves it: the optimizer goes on from here)
  double FVAL = 0;            // the objective there
};
using IterateObserver = FunctionRef<void(const Iterate& iterate)>;

struct SqpLoop {
  const double* XLOW = nullptr;  // [5] bounds
  const double* XUPP = nullptr;
  Evaluator evaluate;
  bool print = true;             // the console lines above
  IterateObserver observe;       // may be null
  Optimizer optimizer;           // null: SQPOPT
};

// The P + 1 points of an evaluation at X, formed before any is simulated,
// exactly as ESTIMATE and MY_GRAD meet them one after another: X itself,
// then the P points of gradientPoints (which leaves X as MY_GRAD does).
struct EvaluationPoints {
  double base[kParameters];
  double x[kParameters][kParameters];  // x[k-1]: the point of variable k
  double h[kParameters];               // the difference steps
  const double* point(int s) const { return s == 0 ? base : x[s - 1]; }
};
void evaluationPoints(double* X, const double* XLOW, const double* XUPP, EvaluationPoints& e);

// FVAL = f[0] and GRAD(k) = (f[k] - FVAL) / h_k from the objective values
// f[0..P] at the points of e, as MY_GRAD forms them (all 0 when FVAL is a
// NaN); then the evaluation is kept in w.last (asked at e.base, leaving
// w.X).
void completeEvaluation(SqpWorkspace& w, const EvaluationPoints& e, const double* f);

// evaluate(w), unless w.X has the bits of the point of the last evaluation:
// then that evaluation's record is replayed (FVAL, GRAD, the point it left
// in X, and its console text when print is set).
void evaluateOrRecall(SqpWorkspace& w, Evaluator evaluate, bool print);

// An error when the evaluation just made gave an objective or a gradient
// element that is not finite (none otherwise).
std::optional<RunError> evaluationNotFinite(const SqpWorkspace& w);

// From w.X as given: one evaluation, then the optimizer until it ends (w.MODE
// holds its final code 0, 8 or 9). Returns an error when a number was not
// finite.
[[nodiscard]] std::optional<RunError> runSqpLoop(SqpWorkspace& w, const SqpLoop& loop);

}  // namespace vrfb::estimation
