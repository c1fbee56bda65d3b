// differenceJacobian: the residual Jacobian of a ResidualModel by finite
// differences that never straddle a wall (a jump of the residuals between
// two smooth pieces, see residual_model.h).
//
// Column k (parameter x_k) at the point x:
//   step       h_k = relativeStep * max(|x_k|, 1)
//   sides      x + h_k e_k and x - h_k e_k; a side counts when its evaluation
//              is ok and names the same piece as the evaluation at x (`base`)
//   both       central difference (r(x+) - r(x-)) / (x+_k - x-_k)
//   one        one-sided difference (r(side) - r0) / (side_k - x_k), forward
//              or backward; its error is of first order in h_k, far below
//              that of a quotient across a wall, where r jumps by a finite
//              amount within h_k
//   neither    h_k is divided by 10 and both sides are evaluated again, at
//              most three times (h_k / 1000 the last); a column that still
//              finds no counting side is set to 0 and marked
//              Difference::None
// The quotients divide by the distance between the points actually
// evaluated, not by 2 h_k or h_k: x_k + h_k rounds.
//
// DifferenceScheme::Forward evaluates x + h_k alone in a round; where that
// side does not count, the next round evaluates x - h_k at the same step
// (a backward difference), and where neither counts the step shrinks as
// above: a Jacobian of P evaluations instead of 2P where no wall is near.
//
// Guarantees: one evaluation of each side per round; the evaluations of a
// round (the sides of every column still pending) run as one batch on the
// task runner, each into storage of its own, so the result is the same bits
// for any thread count. r0 is only read. The count of evaluations made is
// returned with the Jacobian (the evaluation at x is the caller's and not
// counted).
//
// modelJacobian takes the model's own derivatives instead
// (ResidualModel::evaluateWithJacobian) where it is asked to and the model
// has them at x: one evaluation, its columns Difference::Exact with step 0;
// where the model has none there it falls back on differenceJacobian.
#pragma once

#include <vector>

#include "lsfit/residual_model.h"
#include "lsfit/task_runner.h"

namespace vrfb::lsfit {

// The relative step of the uncertainty's Jacobian (the fit's own is in
// FitSettings).
inline constexpr double kRelativeStep = 1.0e-4;

enum class Difference {
  Central,   // both sides counted
  Forward,   // only x + h counted
  Backward,  // only x - h counted
  None,      // no side counted after every shrink: the column is 0
  Exact,     // the model's own derivative (no step)
};

// Which sides a column is formed from: both (Central), or the forward side
// alone, falling back on the backward one (Forward: half the evaluations,
// an error of first order in the step).
enum class DifferenceScheme { Central, Forward };

// Where a Jacobian comes from: differences, or the model's own derivatives
// where it provides them (ResidualModel::providesJacobian; differences
// otherwise).
enum class JacobianSource { Differences, Exact };

struct JacobianColumn {
  int parameter = 0;                  // index k of x
  Difference kind = Difference::None;
  double step = 0;                    // the h_k the column was formed with (after shrinking)
};

struct Jacobian {
  int rows = 0;                        // M
  int cols = 0;                        // number of columns asked for
  std::vector<double> values;          // column-major [rows x cols], d r_i / d x_k
  std::vector<JacobianColumn> columns;  // [cols], in the order asked for
  int evaluations = 0;                 // model evaluations made

  double operator()(int i, int j) const { return values[static_cast<std::size_t>(j) * rows + i]; }
  // Number of columns that found no smooth neighbour (Difference::None).
  int missingColumns() const;
};

// The columns `parameters` (indices into x, in that order) of the Jacobian
// at x [P]. `base` is the model's evaluation at x (it must be ok) and r0 [M]
// its residuals.
Jacobian differenceJacobian(const ResidualModel& model, const double* x, const double* r0,
                            const Evaluation& base, const std::vector<int>& parameters,
                            const TaskRunner& runner, double relativeStep = kRelativeStep,
                            DifferenceScheme scheme = DifferenceScheme::Central);

// The columns `parameters` of a full Jacobian jacobian[M x P] (row-major,
// as ResidualModel::evaluateWithJacobian gives it), each Difference::Exact.
Jacobian exactColumns(const double* jacobian, int M, int P, const std::vector<int>& parameters);

// The columns `parameters` at x from the model's derivatives when source is
// Exact and the model provides them and has them at x (one evaluation, in
// evaluations), by differenceJacobian (relativeStep, scheme) otherwise.
// x, r0 and base as for differenceJacobian.
Jacobian modelJacobian(const ResidualModel& model, const double* x, const double* r0,
                       const Evaluation& base, const std::vector<int>& parameters,
                       const TaskRunner& runner, JacobianSource source,
                       double relativeStep = kRelativeStep,
                       DifferenceScheme scheme = DifferenceScheme::Central);

}  // namespace vrfb::lsfit
