// Restarts for a fit that may have stopped short of the minimum: more
// starts, fitted until they agree on the lowest minimum.
//
// centralStarts: Sobol points 1..K (sobolStarts, the first of them the
//   centre) of the central part of the box, the share `keep` of each
//   parameter's range around its middle (the corners of a wide box are
//   where a model tends to fail or to stop showing some parameter at all).
//
// restartUntilAgreed: the points are fitted by `fitter` in rounds of
//   `round` (side by side on the runner, each with a serial runner of its
//   own; spread over the run's processes with a spreader), in order, and each fit is offered to the chain with its own
//   phases (taken when its sum of squares is below the chain's result; its
//   evaluations count either way). After each round the ends so far (the chain's result before
//   the restarts, and every start's) agree when the lowest of them was
//   reached by at least `agreeing`, within `agreeNoiseUnits` noise units (the
//   lowest sum of squares over the divisor: its objective, an estimate of
//   the noise variance). `standing` judges the chain's result: Clean (no
//   sign of stopping short), Weak (only signs a minimum may show of its own,
//   such as a coefficient on its bound), Doubtful. The restarts end when the
//   ends agree and the result is Clean, when `confirmed` ends or more reached
//   the lowest and it is not Doubtful (a minimum found that often is the one
//   the starts find), or when the points run out; never before `leastStarts`
//   points were fitted. The rounds, their order and what is taken do
//   not depend on the thread count.
#pragma once

#include <vector>

#include "common/function_ref.h"
#include "lsfit/fit_chain.h"
#include "lsfit/least_squares.h"
#include "lsfit/task_runner.h"

namespace vrfb::lsfit {

enum class Standing { Doubtful, Weak, Clean };

struct RestartPolicy {
  int starts = 8;               // points at most
  int round = 2;                // fitted side by side
  double agreeNoiseUnits = 1.0;
  int agreeing = 2;             // ends at the lowest that make them agree
  int leastStarts = 0;          // fitted before agreeing ends can end the restarts
  int confirmed = 3;            // ends at the lowest that settle a Weak result
  double keep = 0.5;            // of the box, for centralStarts
};

struct RestartOutcome {
  int fitted = 0;          // starts fitted
  int lowestReached = 0;   // ends within agreeNoiseUnits of the lowest (the first fit's included)
  int ends = 0;            // ends with a sum of squares (the first fit's included)
  bool lowered = false;    // a start ended below the first fit
  bool agreed = false;     // the last round's ends agreed
};

std::vector<std::vector<double>> centralStarts(int K, int P, const double* lo, const double* hi,
                                               double keep);

RestartOutcome restartUntilAgreed(FitChain& chain, const std::vector<std::vector<double>>& points,
                                  FunctionRef<FitResult(const double*)> fitter,
                                  FunctionRef<Standing(const FitResult&)> standing, double divisor,
                                  const RestartPolicy& policy, const TaskRunner& runner);

}  // namespace vrfb::lsfit
