// The default method (the SQP optimizer with the forward-difference
// gradient of the estimation) on a residual model, without console output:
// for the starts of a multi-start run, which run side by side. It is the
// estimation's optimizer loop (estimation/sqp_loop.h) with a serial, quiet
// evaluation: the objective and the gradient are formed exactly as the
// estimation forms them (the residuals' sum of squares over M - P, the
// penalty where the model fails, the difference points of
// estimation::evaluationPoints), so that a start at "guess.txt" ends where
// the default run ends.
#pragma once

#include <optional>

#include "estimation/sqp_loop.h"
#include "lsfit/least_squares.h"
#include "lsfit/residual_model.h"
#include "lsfit/stacked_residuals.h"
#include "lsfit/task_runner.h"

namespace vrfb::analysis {

// The estimation's iteration limit of the optimizer.
using estimation::kSqpIterationLimit;

// The stop of an SQP run with the estimation's settings from the
// optimizer's final code (0, 8 or 9) into fit.stop and fit.reason.
void setSqpStop(int mode, lsfit::FitResult& fit);

// The trace record of a new iterate of the optimizer loop, after
// `evaluations` simulations.
lsfit::IterationRecord iterationRecord(const estimation::Iterate& it, int evaluations);

// x0 is taken as given (the caller moves it into the bounds); the model has
// P = kParameters parameters. Only ok, x, sse, objective, evaluations,
// iterations, stop and reason of the result are set, and the trace holds
// one record per new iterate.
lsfit::FitResult fitSqp(const lsfit::ResidualModel& model, const double* x0, const double* lo, const double* hi);

// The default method on the joint model of several experiments, as the
// estimation run makes it on one: each evaluation's P + 1 points (formed by
// estimation::evaluationPoints) times the experiments run side by side on
// the task runner, each point's objective the joint sum of squares over the
// joint divisor (the penalty where any experiment's simulation fails), the
// console's mode and objective lines and the final report as the
// estimation prints them (estimation::reportEstimation). x0 is taken as
// given; `observe` sees every new iterate. Returns the error of a number
// that is not finite (then nothing is reported).
[[nodiscard]] std::optional<estimation::RunError> fitSqpSideBySide(
    const lsfit::StackedResiduals& model, const double* x0, const double* lo, const double* hi,
    const lsfit::TaskRunner& runner, estimation::IterateObserver observe, lsfit::FitResult& fit);

}  // namespace vrfb::analysis
