// The course of one estimation run after its inputs have been read: one
// evaluation at the starting point, the optimizer loop, and the final report
// on the console.
//
// The optimizer (SQPOPT) runs by reverse communication with fixed settings:
// no constraints, five variables within their bounds, accuracy 1.0e-9
// (backtracking line search), at most 1000 iterations. Every request it makes
// (MODE -1: gradient at a new iterate, MODE 1: objective at a trial point) is
// answered with objective and gradient (an evaluation: 1 + 5 simulations,
// run side by side on the run's worker pool). The optimizer mostly asks for
// the gradient at the trial point it has just accepted: a request at the
// very point of the evaluation before it (the same bits) is answered from
// that evaluation's record, which gives what evaluating again would (the
// same objective, gradient, point left behind and console text) without its
// six simulations. MODE 0 (converged), 8 (no descent direction found) and 9
// (iteration limit reached) end the loop; any other code is handed back to
// the optimizer unchanged. After 8 and 9 the report is made as after 0, and
// one notice on standard error says that the result is not a converged
// optimum and why.
//
// A starting value outside its bounds is moved onto the nearer bound before
// the first evaluation, with one notice on standard error for each such
// value; a start within the bounds is used exactly as read.
//
// The run stops without a report when a number it cannot go on with
// appears: an objective or a gradient element that is not finite, or a
// point from the optimizer with an element that is not finite.
//
// Console lines: after every return of the optimizer " Mode :" and the code;
// before the evaluation for MODE -1 " Numerical gradient is supplied"; after
// each evaluation in the loop " Objective Function" and the value. Then the
// final report (see report.h) with the objective at the final point (from
// the record when that is the point of the last evaluation, as it mostly is).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/function_ref.h"
#include "estimation/run_inputs.h"
#include "parallel/worker_pool.h"
#include "sqp/sqpopt.h"

namespace vrfb::estimation {

// Workspace of the optimizer for five variables and no constraints. The
// entry test asks for 411 reals; two more give the relaxed subproblem the
// room it needs with a constraint leading dimension of 1, so that it can
// never run short (see sqpWorkNeeded).
inline constexpr int kWorkLength = 413;
inline constexpr int kJworkLength = 12;

// The optimizer's settings for this program, and the codes of MODE on its
// return that the run answers (an evaluation) or ends on.
inline constexpr double kSqpAccuracy = 1.0e-9;
inline constexpr int kSqpIterationLimit = 1000;
namespace sqpMode {
inline constexpr int kWantGradient = -1;
inline constexpr int kWantObjective = 1;
inline constexpr int kConverged = 0;
inline constexpr int kNoDescent = 8;
inline constexpr int kIterationLimitReached = 9;
}  // namespace sqpMode

// The most simulations that run side by side: the six of one evaluation.
inline constexpr int kSimulationsPerEvaluation = 1 + kParameters;

// The last evaluation of a run: the point it was asked at, and all it left.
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

// All state of one run, owned by the caller for the whole run.
struct EstimationRun {
  // threads >= 1: how many threads the evaluations may use (the caller's
  // included); a pool of min(threads, 6) is started, and with 1 everything
  // runs on the calling thread.
  EstimationRun(const RunDescription& description, int threads);
  // The same with a pool the caller started (and keeps until the run ends),
  // for instance before it read the inputs, so that its workers are up by
  // the first evaluation. An evaluation gives it six tasks: more threads
  // than six gain nothing.
  EstimationRun(const RunDescription& description, parallel::WorkerPool& pool);

  const RunDescription& description;      // the run's inputs, read once
  std::unique_ptr<parallel::WorkerPool> ownPool;  // the pool, if the run started it
  parallel::WorkerPool& pool;             // runs the simulations of an evaluation
  double X[kParameters] = {};             // the optimizer's variables; starts at guess.txt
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
  long simulations = 0;                   // two-stage simulations run so far
};

// Why a run ended without its report: a number it cannot go on with (an
// objective, a gradient element or a point that is not finite). The inputs
// were all read and checked before the run started, so nothing else can
// stop it.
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

// Objective and gradient at run.X into FVAL and GRAD, with the same bits as
// ESTIMATE followed by MY_GRAD: the six points (X and the five points of
// gradientPoints, which leaves X as MY_GRAD does) are formed first, then
// simulated side by side on the pool. What each simulation prints is
// collected and written to the console afterwards in the sequential order:
// the objective's simulation, then the gradient's in variable order (none of
// these when FVAL is a NaN, where MY_GRAD would not simulate), so the
// transcript is the same with any thread count.
// Each call runs the six simulations and records the evaluation in run.last.
void evaluate(EstimationRun& run);

// evaluate(run), unless run.X has the bits of the point of the last
// evaluation: then that evaluation's record is replayed (FVAL, GRAD, the
// point it left in X, its console text), which is what evaluate() would
// give, without simulating. The optimizer loop and the report use this.
void evaluateOrRecall(EstimationRun& run);

// A start outside the bounds moved onto the nearer bound (the optimizer
// keeps its iterates within the bounds only from a start within them), with
// one notice on standard error for each value moved; a value within its
// bounds is left exactly as it is.
void projectStart(double* X, const RunInputs& in);

// Steps after the inputs are read: the start moved into the bounds, initial
// evaluation, optimizer loop, final report on the console (ending with the
// five coefficient lines) and, after MODE 8 or 9, the notice on standard
// error. On return FVAL holds the objective at the final X. Returns an
// error when a number was not finite (then no report is made).
[[nodiscard]] std::optional<RunError> runEstimation(EstimationRun& run,
                                                    Optimizer optimizer = sqp::SQPOPT);

}  // namespace vrfb::estimation
