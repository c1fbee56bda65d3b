// runMultistart: one fit from each of K + 1 starting points, the table of
// their results, and the count of the distinct minima they found.
//
// Starting points
//   start 0     the caller's point (guess.txt), kept whatever becomes of it
//   start 1..K  the Sobol points 1..K: a low-discrepancy sequence over the
//               box (Boost.Random, dimension P, which starts at the centre
//               of the box and leaves out the corner), u_j in [0, 1)^P mapped
//               to lo + u_j (hi - lo); the first `skip` points of the sequence
//               are left out, so that the skip acts as its seed (0 here)
//
// Replacement of failed starts. A Sobol start whose fit reports
// StopReason::ModelFailed (the fit could not begin: the model has no
// residuals where it started) tells nothing about the minima; it is
// replaced by the next unused point of the sequence, K + 1, K + 2, ..., and
// fitted again. The fits run in rounds: all K + 1 starts, then the starts
// that failed in the round before, each given the next point in start
// order, and so on, each start at most kMaxReplacements times; a start
// still failed then stays failed. The limit is per start, so that every
// start has the same chances whatever the others met: where a fraction p
// of the box fails, p^9 of the starts stay failed (under 1 % on the
// application's example, where more than half of the box fails), and a box
// where every point fails costs at most 8K more failed fits, an evaluation
// or two each, fewer evaluations than a handful of fits that succeed. The
// rounds and the order of the points do not depend on which thread ran
// which fit, so the table is the same for any thread count.
//
// The fits run side by side on the task runner, each with a serial runner
// inside (the pool takes no nested batches); with a spreader, each round
// is spread over the processes of the run (task_spreader.h). The table is sorted by the
// final objective (ties by start number), the failed fits last (by start
// number).
//
// Progress. `progress`, if given, is called after every finished fit (the
// failed ones and their replacements included) with the starts done (those
// whose last fit has finished) of K + 1, the fits done, the best objective
// so far and the time since runMultistart began, so that a caller can show
// the time left, about elapsed (K + 1 - done) / done. It is called from the
// thread that ran the fit (a worker of the runner's pool or the calling
// thread; with a spreader, the leading process's calling thread as the
// fits arrive there, and not in the other processes), but never by two
// threads at once: runMultistart holds a lock
// around the call, so a callback may write to a stream without a lock of
// its own. It must return quickly (the finishing thread waits for it), must
// not throw and must not use the runner's pool.
//
// classifyMinima: which fits ended in the same minimum. Two fits that did
// not fail are neighbours when both
//   - their sums of squares differ by less than kMinimumNoiseUnits (1) noise
//     units: |SSE_a - SSE_b| < sigma^2, sigma^2 the best fit's noise
//     variance (a difference that one measurement's noise would hide), and
//   - every coefficient differs by at most kMinimumStandardErrors (2) of the
//     best fit's linear standard errors: |x_a,k - x_b,k| <= 2 se_k (a
//     coefficient without a finite standard error does not separate fits).
// A minimum is a set of fits joined by chains of neighbours (fits that
// stopped at different places of one flat valley belong together when the
// valley's fits link them) among which at least one reached a minimum
// (stopped Converged or NoDecrease); a set of fits that all stopped
// otherwise (at the iteration limit, by the trust-region method) found no
// minimum. The minima are numbered 1, 2, ... in the order of their best fit
// in the table, so the best fit's minimum is 1 when it converged. Without a
// noise estimate (sigma^2 not a number above 0) there are no noise units:
// the minima are not counted (minimaCounted false, every minimum 0).
#pragma once

#include <limits>
#include <vector>

#include "common/function_ref.h"
#include "lsfit/least_squares.h"
#include "lsfit/task_runner.h"

namespace vrfb::lsfit {

inline constexpr unsigned kSobolSkip = 0;
inline constexpr int kMaxReplacements = 8;  // per start
inline constexpr double kMinimumNoiseUnits = 1.0;
inline constexpr double kMinimumStandardErrors = 2.0;

struct StartResult {
  int start = 0;          // 0: the caller's point, 1..K: the Sobol starts
  int point = 0;          // the point it was last fitted from: 0 the caller's, j >= 1 Sobol point j
  int replacements = 0;   // how often its point was replaced (0: never; then point == start)
  std::vector<double> x0;  // that point
  FitResult fit;           // the fit from it
  int minimum = 0;         // 1-based number of its distinct minimum; 0: failed, no minimum, not counted
};

struct MultistartResult {
  int K = 0;
  unsigned skip = kSobolSkip;
  int replacementPoints = 0;  // replacement points drawn (Sobol points K+1 .. K+this)
  std::vector<StartResult> table;  // sorted as above
  bool minimaCounted = false;      // classifyMinima had a noise estimate
  int distinctMinima = 0;
};

struct MultistartProgress {
  int startsDone = 0;  // starts whose last fit has finished (not to be replaced)
  int starts = 0;      // K + 1
  int fitsDone = 0;    // fits finished, those of replaced points included
  // The lowest objective of a fit that did not fail; NaN before one.
  double bestObjective = std::numeric_limits<double>::quiet_NaN();
  double elapsedSeconds = 0;  // since runMultistart began
};

// Sobol points skip+1 .. skip+K in the box, as above.
std::vector<std::vector<double>> sobolStarts(int K, int P, const double* lo, const double* hi,
                                             unsigned skip = kSobolSkip);

// The fits of the K + 1 starts by `fitter` (called with a starting point
// [P], from any thread of the runner, several at once), in a table sorted
// as above; minima are left for classifyMinima.
MultistartResult runMultistart(int K, const std::vector<double>& guess, const double* lo,
                               const double* hi, FunctionRef<FitResult(const double*)> fitter,
                               const TaskRunner& runner,
                               FunctionRef<void(const MultistartProgress&)> progress = nullptr);

// Numbers the distinct minima of a sorted table (see above): sigma2 is the
// best fit's noise variance, standardErrors [P] its linear standard errors
// in x.
void classifyMinima(MultistartResult& result, double sigma2,
                    const std::vector<double>& standardErrors);

}  // namespace vrfb::lsfit
