// The least-squares fit: minimises the sum of squares of a model's residuals
// over some of its parameters (the others held fixed) within bounds, by a
// Levenberg-Marquardt trust-region method (Ceres Solver), with the residual
// Jacobian from differenceJacobian (wall-avoiding differences, its
// evaluations run on the task runner).
//
// Stopping is scale-free. The fit has converged when an accepted step
// lowered the objective by less than `relativeDecrease` of its value and
// moved no free parameter by more than `stepInStandardErrors` of its linear
// standard error (sigma^2 = SSE over the model's objectiveDivisor(), M - P
// unless the model says otherwise, at the current point); or when a
// rejected trial step was already smaller than that in every parameter: no
// step the data could resolve lowers the objective. It also ends at the
// iteration limit, when the model fails at the start, and on the trust
// region method's own stops (tolerances far below the rules above, too many
// failed trial points); the reason is given in words.
#pragma once

#include <string>
#include <vector>

#include "lsfit/jacobian.h"
#include "lsfit/residual_model.h"
#include "lsfit/task_runner.h"
#include "common/function_ref.h"

namespace vrfb::lsfit {

struct FitSettings {
  int maxIterations = 100;
  double relativeDecrease = 1.0e-6;
  double stepInStandardErrors = 1.0e-2;
  // The fit's Jacobian steps three times further than the uncertainty's:
  // the integrator's adaptive steps make the residuals rough at the level
  // of its tolerance, and a difference over a longer step carries less of
  // that roughness into the weak directions, where the fit would otherwise
  // stall short of the minimum.
  double relativeStep = 3.0e-4;
  // Small: far from the minimum the linearisation of the cell's residuals
  // holds only over short steps, and a first step that overshoots lands
  // where the stages reach other rows (measured on examples/basic: 0.01 to
  // 0.3 reach the minimum in about 450 simulations, 1 needs 1200, the
  // default of the library, 10^4, stops in a corner of the bounds).
  double initialTrustRadius = 0.1;
  // The longest step in any parameter per iteration (a factor e^2 in D): a
  // trial point further away is refused without a simulation.
  double maxStep = 2.0;
};

enum class StopReason {
  Converged,       // small relative decrease and a step small against the standard errors
  NoDecrease,      // a rejected trial step below the resolution of the data
  IterationLimit,
  ModelFailed,     // no residuals at the starting point
  SolverStopped,   // the trust-region method's own stop (see FitResult::reason)
};

const char* stopReasonName(StopReason r);  // "converged", "no-decrease", ...

// One iteration of the trust-region method (iteration 0: the start).
struct IterationRecord {
  int phase = 1;           // 0: the approach phase (see fitInTwoPhases), 1: the fit
  int iteration = 0;
  bool accepted = false;   // the trial point was taken
  double objective = 0;    // SSE / objectiveDivisor() at the current point (after the iteration)
  double step = 0;         // Euclidean length of the trial step in x
  double trustRadius = 0;  // trust region radius after the iteration
  int evaluations = 0;     // model evaluations so far
  std::vector<double> x;   // the current point (all P parameters)
};

struct FitResult {
  bool ok = false;                 // false only when the model failed at the start
  std::vector<double> x;           // final point (all P parameters)
  double sse = 0;
  double objective = 0;            // sse / the model's objectiveDivisor()
  int evaluations = 0;             // model evaluations (simulations)
  int iterations = 0;
  StopReason stop = StopReason::SolverStopped;
  std::string reason;              // the stop in words
  std::vector<IterationRecord> trace;
};

// Fits the parameters `free` (indices into x) from x0 [P], projected into
// [lo, hi]; the other parameters keep their values of x0. `onIteration`, if
// given, is called after every iteration (on the calling thread).
FitResult fitLeastSquares(const ResidualModel& model, const double* x0, const double* lo,
                          const double* hi, const std::vector<int>& free,
                          const FitSettings& settings, const TaskRunner& runner,
                          FunctionRef<void(const IterationRecord&)> onIteration = nullptr);

// The fit in two phases: first on `approach` (a continuous extension of the
// model's residuals, such as the cell's approach form) from x0, then on the
// model itself from where the first phase ended. Without an approach model
// only the second phase runs. The result's point, objective and stop are the
// second phase's; trace, evaluations and iterations cover both (the approach
// phase's records have phase 0, their objective is the approach form's).
FitResult fitInTwoPhases(const ResidualModel* approach, const ResidualModel& model,
                         const double* x0, const double* lo, const double* hi,
                         const std::vector<int>& free, const FitSettings& settings,
                         const TaskRunner& runner,
                         FunctionRef<void(const IterationRecord&)> onIteration = nullptr);

}  // namespace vrfb::lsfit
