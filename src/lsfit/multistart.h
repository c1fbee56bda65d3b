// Multi-start: K starting points spread over the bounds by a Sobol sequence
// (Boost.Random, dimension P, which starts at the centre of the box and
// leaves out the corner; the first `skip` points are left out too, so that
// the skip acts as the seed of the sequence: 0 by default), plus the point of "guess.txt" as
// start 0, each fitted by the given fitter; the fits run side by side on
// the task runner, each serially inside, so that the table is the same for
// any thread count. The table is sorted by the final objective (ties and
// failed fits by start number, failed fits last).
//
// Distinct minima: walking the table in order, a fit belongs to the first
// earlier minimum whose point it lies near in every coefficient, "near"
// meaning within the 95 % interval of the best fit in x on that side
// (low[k] below, high[k] above the best point's x_k, each a half-width);
// otherwise it starts a new minimum.
#pragma once

#include <string>
#include <vector>

#include "lsfit/least_squares.h"
#include "lsfit/task_runner.h"
#include "common/function_ref.h"

namespace vrfb::lsfit {

inline constexpr unsigned kSobolSkip = 0;

struct StartResult {
  int start = 0;                // 0: guess.txt, 1..K: the Sobol points in order
  std::vector<double> x0;       // the starting point
  FitResult fit;
  int minimum = 0;              // 1-based number of its distinct minimum; 0 for a failed fit
};

struct MultistartResult {
  int K = 0;
  unsigned skip = kSobolSkip;
  std::vector<StartResult> table;  // sorted as above
  int distinctMinima = 0;
};

// Starting points 1..K: lo + u (hi - lo), u the Sobol points after `skip`.
std::vector<std::vector<double>> sobolStarts(int K, int P, const double* lo, const double* hi,
                                             unsigned skip = kSobolSkip);

MultistartResult runMultistart(int K, const std::vector<double>& guess, const double* lo,
                               const double* hi, FunctionRef<FitResult(const double*)> fitter,
                               const TaskRunner& runner);

// Numbers the distinct minima of a sorted table (see above); lowSide and
// highSide [P] are the half-widths in x.
void classifyMinima(MultistartResult& result, const std::vector<double>& lowSide,
                    const std::vector<double>& highSide);

}  // namespace vrfb::lsfit
