// The residual Jacobian by differences that never straddle a wall.
//
// Column k is formed from x +- h_k e_k with the relative step
// h_k = relativeStep * max(|x_k|, 1); the quotients divide by the distance
// between the points actually evaluated (x_k + h_k rounds). A side counts when its evaluation is ok and lies
// on the same smooth piece as x. Both sides count: the central difference.
// Only one side counts: the one-sided difference on that side (its error is
// of first order in h, far below what a quotient across a wall would make:
// there r jumps by a finite amount within h). Neither side counts: the step
// is divided by 10 and both sides are tried again, up to three times; a
// column that still finds no smooth neighbour is set to 0 and marked.
//
// The evaluations of one round (both sides of every pending column) run as
// one batch on the task runner; the result does not depend on how many
// threads run it.
#pragma once

#include <vector>

#include "lsfit/residual_model.h"
#include "lsfit/task_runner.h"

namespace vrfb::lsfit {

inline constexpr double kRelativeStep = 1.0e-4;

enum class Difference { Central, Forward, Backward, None };

struct JacobianColumn {
  int parameter = 0;                  // index k of x
  Difference kind = Difference::None;
  double step = 0;                    // the h_k the column was formed with
};

struct Jacobian {
  int rows = 0;                        // M
  int cols = 0;                        // number of columns asked for
  std::vector<double> values;          // column-major [rows x cols], d r_i / d x_k
  std::vector<JacobianColumn> columns;
  int evaluations = 0;                 // model evaluations made

  double operator()(int i, int j) const { return values[static_cast<std::size_t>(j) * rows + i]; }
  // Number of columns that found no smooth neighbour (Difference::None).
  int missingColumns() const;
};

// The columns `parameters` (indices into x) of the Jacobian at x, whose own
// evaluation is `base` (the piece of x). r0 [M] holds the residuals at x
// (needed for one-sided columns).
Jacobian differenceJacobian(const ResidualModel& model, const double* x, const double* r0,
                            const Evaluation& base, const std::vector<int>& parameters,
                            const TaskRunner& runner, double relativeStep = kRelativeStep,
                            bool avoidWalls = true);

}  // namespace vrfb::lsfit
