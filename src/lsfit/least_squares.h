// fitLeastSquares: minimises the sum of squares SSE(x) = sum_i r_i(x)^2 of a
// ResidualModel over some of its parameters (the others held at their
// starting values) within the box lo <= x <= hi, by a trust-region method
// (Ceres Solver, dense QR; Levenberg-Marquardt or dogleg) whose residual
// Jacobian is differenceJacobian's (wall-avoiding differences; their
// evaluations run on the task runner), the model's own
// (FitSettings::jacobian) or, between those, a rank-one update of the last
// (FitSettings::broydenUpdates).
//
// The method
//   start      x0 projected into the box in the free parameters. Without
//              residuals there the fit ends at once (ModelFailed).
//   iteration  a trust-region step from the Jacobian at the current point,
//              projected into the box (no line search), evaluated once. A
//              trial point further than maxStep from the current point in
//              any parameter is refused without an evaluation; a trial point
//              without residuals is rejected; both shrink the trust region.
//   bounds     a free parameter that stays exactly on a bound over two
//              accepted steps in a row is held there, and the fit goes on
//              with the others from that point (a new run of the method,
//              its iterations counted on). When the fit of the others has
//              ended (Converged or NoDecrease), each held parameter whose
//              derivative of SSE (sum 2 r_i dr_i/dx_k, from the fit's
//              Jacobian source at the final point) points into the box is
//              released and the fit goes on with it; one that points out
//              of the box stays held. At most 2F + 1 runs for F free
//              parameters.
//
// Stopping rules, scale-free: a step is measured in linear standard errors
// se_k = sqrt(C_kk), C from linearAnalysis of the last Jacobian with
// sigma^2 = SSE / objectiveDivisor() at the current point. Every stop is a
// StopReason with a reason in words (FitResult::reason), exactly:
//   Converged       an accepted step lowered the objective by less than
//                   relativeDecrease of its value and moved no free parameter
//                   by more than stepInStandardErrors:
//                     "converged: the last step lowered the objective by
//                      <%.2g> of its value and moved no coefficient by more
//                      than <%.2g> standard errors"
//                   or the trust-region method's own tolerances (1e-15 on the
//                   relative change of the cost and of the step, far below
//                   the rule above; in practice an exact fit):
//                     "converged: <the method's message>"
//   NoDecrease      a rejected trial step (evaluated, not cut to nothing by
//                   the bounds) was shorter than stepInStandardErrors in every
//                   free parameter and the linear model promised less than
//                   relativeDecrease of the objective for it: no step the
//                   data could resolve lowers the objective:
//                     "converged: no step of <%.2g> standard errors or more
//                      lowers the objective (the last trial step was <%.2g>
//                      standard errors long)"
//   IterationLimit  maxIterations iterations in the last run without a stop:
//                     "stopped at the iteration limit of <N> iterations"
//   ModelFailed     no residuals at the (projected) starting point; ok is
//                   false, x the projected start, sse and objective NaN:
//                     "the model has no residuals at the starting point"
//   SolverStopped   any other stop of the trust-region method (ten invalid
//                   trial points in a row, a numerical failure):
//                     "stopped by the trust-region method: <its message>"
// A fit that ends with parameters held on their bounds after Converged or
// NoDecrease has " (with x<k> held on its bound)" or " (with x<j>, x<k>
// held on their bounds)" appended (1-based indices).
//
// Guarantees: x stays within the box; the fixed parameters keep their
// values of x0 bit for bit; the result is the same bits for any thread
// count of the runner; onIteration runs on the calling thread.
#pragma once

#include <string>
#include <vector>

#include "common/function_ref.h"
#include "lsfit/jacobian.h"
#include "lsfit/residual_model.h"
#include "lsfit/task_runner.h"

namespace vrfb::lsfit {

enum class TrustRegion { LevenbergMarquardt, Dogleg };

struct FitSettings {
  // Iterations of one run of the method (see "bounds" above).
  int maxIterations = 100;
  // Converged: the relative decrease of an accepted step below this ...
  double relativeDecrease = 1.0e-6;
  // ... and its step below this many standard errors in every parameter.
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
  // How the Jacobian's columns are differenced (jacobian.h): Forward needs
  // half the evaluations of Central, for an error of first order in the
  // step, which does not matter far from the minimum.
  DifferenceScheme differences = DifferenceScheme::Central;
  // Up to this many Jacobians in a row are not differenced but updated
  // from the one before by the step just taken (Broyden's rank-one update
  // J += (dr - J s) s^T / (s^T s), s the step and dr the change of the
  // residuals, which the step's evaluation gave): no evaluation instead of
  // a Jacobian's 2P. The update is exact along the step and leaves J as it
  // was across it, so a Jacobian is differenced again after that many
  // updates, after a trial step that was rejected or refused (the old
  // columns misled it), and where the point lies on another smooth piece
  // than the Jacobian's (across a wall dr is a jump, not a slope).
  // 0: every Jacobian is differenced.
  int broydenUpdates = 0;
  // Levenberg-Marquardt damps each step by a multiple of the diagonal of
  // J^T J. Where two coefficients nearly cancel (a long narrow valley, as
  // the cell's weakly determined pairs make), that damping dwarfs the
  // curvature along the valley at any radius the steps' quality lets the
  // method reach, and the fit crawls along it; dogleg takes the whole
  // Gauss-Newton step whenever it lies within the radius.
  TrustRegion trustRegion = TrustRegion::LevenbergMarquardt;
  // Exact: where the model provides its derivatives (residual_model.h),
  // every Jacobian that would be differenced is the model's own at the
  // point instead (one evaluation with derivatives in place of P or 2P;
  // where the model has none at a point, differences), and a trial point
  // that follows a taken step is evaluated with the derivatives at once
  // (taken, it needs no second evaluation for its Jacobian; after a
  // rejection the next trial is more often rejected too, and is evaluated
  // without). Broyden updates, where asked for, still come between them.
  JacobianSource jacobian = JacobianSource::Differences;
};

enum class StopReason {
  Converged,       // small relative decrease and a step small against the standard errors
  NoDecrease,      // a rejected trial step below the resolution of the data
  IterationLimit,  // maxIterations without a stop
  ModelFailed,     // no residuals at the starting point
  SolverStopped,   // the trust-region method's own stop (see FitResult::reason)
};

// "converged", "no-decrease", "iteration-limit", "model-failed",
// "solver-stopped".
const char* stopReasonName(StopReason r);

// One iteration of the trust-region method (iteration 0: the start).
struct IterationRecord {
  int phase = 1;           // 0: the approach phase (see fitInTwoPhases), 1: the fit
  int iteration = 0;       // counted on over the runs of one fit
  bool accepted = false;   // the trial point was taken
  double objective = 0;    // SSE / objectiveDivisor() at the current point (after the iteration)
  double step = 0;         // Euclidean length of the trial step in the free parameters
  double trustRadius = 0;  // trust region radius after the iteration
  int evaluations = 0;     // model evaluations so far
  std::vector<double> x;   // the current point (all P parameters)
};

struct FitResult {
  bool ok = false;                 // false exactly when stop is ModelFailed
  std::vector<double> x;           // final point (all P parameters)
  double sse = 0;                  // at x; NaN when not ok
  double objective = 0;            // sse / the model's objectiveDivisor()
  int evaluations = 0;             // model evaluations (of the Jacobians too)
  int iterations = 0;              // over all runs (not counting the starts)
  StopReason stop = StopReason::SolverStopped;
  std::string reason;              // the stop in words (see above)
  std::vector<IterationRecord> trace;  // every iteration in order, the start first
};

// Fits the parameters `free` (indices into x) from x0 [P] within [lo, hi]
// [P each]; the other parameters keep their values of x0. `onIteration`, if
// given, is called after every iteration with its record.
FitResult fitLeastSquares(const ResidualModel& model, const double* x0, const double* lo,
                          const double* hi, const std::vector<int>& free,
                          const FitSettings& settings, const TaskRunner& runner,
                          FunctionRef<void(const IterationRecord&)> onIteration = nullptr);

// The fit in two phases: first on `approach` (a continuous extension of the
// model's residuals, which the first steps from a far start can follow
// where the model itself has walls) from x0, then on the model itself from
// where the first phase ended (from x0 when the approach has no residuals
// there). Without an approach model only the second phase runs. The
// result's point, sse, objective and stop are the second phase's; trace,
// evaluations and iterations cover both (the approach phase's records have
// phase 0 and the approach form's objective; the second phase's count their
// evaluations on from the first's).
FitResult fitInTwoPhases(const ResidualModel* approach, const ResidualModel& model,
                         const double* x0, const double* lo, const double* hi,
                         const std::vector<int>& free, const FitSettings& settings,
                         const TaskRunner& runner,
                         FunctionRef<void(const IterationRecord&)> onIteration = nullptr);

}  // namespace vrfb::lsfit
