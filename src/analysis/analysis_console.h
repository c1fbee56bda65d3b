// The console lines of the fit analysis (see analysis_run.h for their
// order): the least-squares iterations, the table of a multi-start run, the
// uncertainty table, and the lines that say how the fit ended. Each line is
// one blank and the text, on the console sink of the calling thread.
#pragma once

#include <string>
#include <vector>

#include "lsfit/least_squares.h"
#include "lsfit/multistart.h"
#include "lsfit/profile.h"
#include "lsfit/uncertainty.h"

namespace vrfb::analysis {

// One console line: a blank, then the text.
void printLine(const std::string& text);

// One line per iteration of the least-squares method (objective, step
// length, trust radius, simulations so far, taken / rejected / refused).
void printIteration(const lsfit::IterationRecord& r);

// The table of the starts, sorted by their final objective: a failed start
// shows "failed" as its objective, a start whose simulation failed at its
// first point and that was replaced by a later point of the sequence the
// number of replacements.
void printMultistart(const lsfit::MultistartResult& m);

// One progress line of a multi-start run on standard error: starts done,
// the best objective so far and the time left, estimated from the time per
// start so far.
void printMultistartProgress(const lsfit::MultistartProgress& p);

// sigma^2 and the counted rows, the coefficients with their standard errors
// and intervals, the correlations, the singular values, the weakest
// direction and the warnings of the Jacobian and the profiles. N rows per
// stage.
void printUncertainty(const lsfit::Uncertainty& u, const std::vector<lsfit::Profile>& profiles,
                      const std::vector<double>& x, int N);

// "Stopped after I iterations and S simulations of the fit: <reason>".
void printStop(const lsfit::FitResult& fit);

}  // namespace vrfb::analysis
