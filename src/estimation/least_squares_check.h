// A word of doubt after the default method's report. The default method
// stops where its forward-difference gradient is as large as its own
// truncation error, often well short of the least-squares minimum of the
// same objective. One Gauss-Newton step from its final point x tells
// whether that minimum lies clearly lower:
//
//   r, J     the exact residuals at x (row_residuals.h) and their Jacobian
//            by central differences that never straddle a wall
//            (lsfit::differenceJacobian, relative step 1e-4), its
//            simulations on the run's pool;
//   step     the step d of the linearised residuals r + J d with the least
//            sum of squares among those that keep x + d within the bounds
//            (a bounded linear least-squares problem; a column without a
//            smooth neighbour stays put);
//   Delta    the fall of the sum of squares the linear model predicts for
//            that step, SSE(x) - ||r + J d||^2, in noise units of
//            sigma^2 = SSE(x) / (counted rows - 5).
//
// The prediction, not the actual fall at x + d: the residuals are a
// staircase (a row a cut-off moves past changes one residual by about a
// volt), and the step, which is long along the weak directions, crosses
// such walls. Measured on examples/basic, the actual sum of squares at
// x + d, and at every length of the step down to 1/64 of it, lies above or
// less than one noise unit below SSE(x), although the least-squares method
// reaches a minimum 69 noise units lower; the prediction says 23. On the
// golden cases it stays below the fall the least-squares method finds
// wherever that fall reaches a noise unit (noiseless 161 of 162, small 12.9
// of 13, large_n 15 of 276; three rows 0.0007 against 0.0003, both far
// below one): a cautious figure. It costs no simulation beyond the point
// and the Jacobian (11 on the example).
//
// When Delta is at least one noise unit, one notice on standard error says
// so:
//   vrfbfit: note: the least-squares minimum lies about N noise units below
//   this result; --method least-squares fits it and reports the uncertainty
// with N rounded to two significant digits (1.3, 48, 120). There is none
// when the check cannot be made: without output times, when the simulation
// fails at x, when every Jacobian column fails, or when sigma^2 is
// undefined (no more counted rows than five) or 0. The check prints nothing
// else: its simulations' console messages are not shown.
#pragma once

#include <optional>
#include <string>

#include "estimation/estimation_run.h"
#include "parallel/worker_pool.h"

namespace vrfb::estimation {

struct LeastSquaresCheck {
  bool made = false;       // the check could be made (see above)
  double sse = 0;          // at the final point
  double sigma2 = 0;
  double predictedSse = 0; // ||r + J d||^2 at the bounded Gauss-Newton step
  double noiseUnits = 0;   // (sse - predictedSse) / sigma2
  int simulations = 0;
};

// The check at X [5] of the run described by `run`.
LeastSquaresCheck checkGaussNewtonStep(const RunDescription& run, const double* X,
                                       parallel::WorkerPool& pool);

// The notice's text when the check found at least one noise unit.
std::optional<std::string> leastSquaresNotice(const LeastSquaresCheck& check);

// The check at the run's final point, and its notice on standard error if
// it has one (what the program does after the default method's report).
void noteLeastSquaresMinimum(EstimationRun& run);

}  // namespace vrfb::estimation
