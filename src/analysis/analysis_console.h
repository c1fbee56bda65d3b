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

struct ExperimentResult;
struct DesignResult;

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
// stage (0: a joint fit, whose counted rows are each experiment's).
void printUncertainty(const lsfit::Uncertainty& u, const std::vector<lsfit::Profile>& profiles,
                      const std::vector<double>& x, int N);

// "Stopped after I iterations and S simulations of the fit: <reason>".
void printStop(const lsfit::FitResult& fit);

// One line per experiment of a joint fit: its folder (escaped), current,
// rows counted, sum of squares and share of the fit's, and sigma:
//   Experiment "I025": current 0.025 A, 172 of 200 rows counted, SSE 1.6873E-04 (31.5 % of the total), sigma 0.997 mV
void printExperiments(const std::vector<ExperimentResult>& experiments);
// The notice where two experiments' sigma differ by more than `ratio`
// (none otherwise, or with fewer than two sigmas).
void noteNoiseRatio(const std::vector<ExperimentResult>& experiments, double ratio);
// The design table: today's predicted relative standard error of each D and
// each candidate's, ranked, with the worst of the five and ln det.
void printDesign(const DesignResult& design);

}  // namespace vrfb::analysis
