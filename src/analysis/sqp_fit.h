// The default method (the SQP optimizer with the forward-difference
// gradient of the estimation) on a residual model, without console output:
// for the starts of a multi-start run, which run side by side. The objective
// and the gradient are formed exactly as the estimation forms them (the
// residuals' sum of squares over M - P, the penalty where the model fails,
// the difference points of estimation::gradientPoints), and the optimizer
// runs with the estimation's settings and ends on the same codes (0
// converged, 8 no descent direction, 9 iteration limit), so that a start at
// "guess.txt" ends where the default run ends.
#pragma once

#include "lsfit/least_squares.h"
#include "lsfit/residual_model.h"
#include "estimation/estimation_run.h"

namespace vrfb::analysis {

// The estimation's iteration limit of the optimizer.
using estimation::kSqpIterationLimit;

// The stop of an SQP run with the estimation's settings from the
// optimizer's final code (0, 8 or 9) into fit.stop and fit.reason.
void setSqpStop(int mode, lsfit::FitResult& fit);

// x0 is taken as given (the caller moves it into the bounds); the model has
// P = kParameters parameters. Only ok, x, sse, objective, evaluations,
// iterations, stop and reason of the result are set, and the trace holds
// one record per new iterate.
lsfit::FitResult fitSqp(const lsfit::ResidualModel& model, const double* x0, const double* lo, const double* hi);

}  // namespace vrfb::analysis
