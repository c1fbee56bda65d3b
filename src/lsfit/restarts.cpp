/*
 * Draws start points from the middle of a box, and fits from given points in rounds until enough
 * ends share the lowest sum of squares. A round's fits run side by side, each into its own slot,
 * and are offered to the chain in index order only after all have returned, so which one finishes
 * first does not matter. The verdict on a round reads the chain's result and therefore has to
 * follow the offers.
 */
#include "lsfit/restarts.h"

#include <algorithm>
#include <cmath>

#include "lsfit/multistart.h"
#include "lsfit/result_codec.h"

namespace vrfb::lsfit {

std::vector<std::vector<double>> centralStarts(int K, int P, const double* lo, const double* hi,
                                               double keep) {
  std::vector<double> clo(P), chi(P);
  for (int k = 0; k < P; ++k) {
    // Half of the dropped share goes to each side: keep = 0.5 on a range 0 to 10 gives a margin of
    // 2.5 and leaves 2.5 to 7.5.
    const double margin = 0.5 * (1.0 - keep) * (hi[k] - lo[k]);
    clo[k] = lo[k] + margin;
    chi[k] = hi[k] - margin;
  }
  return sobolStarts(K, P, clo.data(), chi.data());
}

namespace {

// How many of the sums of squares lie within `units` noise units of the lowest.
int reachingLowest(const std::vector<double>& sse, double divisor, double units) {
  const double lowest = *std::min_element(sse.begin(), sse.end());
  // The tolerance scales with the lowest sum: 50 over a divisor of 25 makes a unit of 2, so with
  // units = 1 ends up to 52 count. The list must not be empty, as its minimum is dereferenced
  // above.
  const double unit = lowest / divisor;
  return static_cast<int>(std::count_if(sse.begin(), sse.end(), [&](double s) {
    return s - lowest <= units * unit;
  }));
}

}  // namespace

RestartOutcome restartUntilAgreed(FitChain& chain, const std::vector<std::vector<double>>& points,
                                  FunctionRef<FitResult(const double*)> fitter,
                                  FunctionRef<Standing(const FitResult&)> standing, double divisor,
                                  const RestartPolicy& policy, const TaskRunner& runner) {
  RestartOutcome out;
  std::vector<double> ends;
  const double first = chain.result().sse;
  if (chain.result().ok && std::isfinite(first)) ends.push_back(first);
  const int count = std::min(policy.starts, static_cast<int>(points.size()));
  for (int begin = 0; begin < count; begin += policy.round) {
    const int n = std::min(policy.round, count - begin);
    std::vector<FitResult> fits(n);
    runner.spread(
        n, [&](int i) { fits[i] = fitter(points[begin + i].data()); },
        {.encode = [&](int i) { return encodeFit(fits[i]); },
         .decode = [&](int i, const std::string& bytes) { return decodeFit(bytes, fits[i]); }});
    for (FitResult& f : fits) {
      if (f.ok && std::isfinite(f.sse)) {
        ends.push_back(f.sse);
        // Negated so that a NaN first sum also makes a finite end count as lowered.
        out.lowered = out.lowered || !(f.sse >= first);
      }
      // Moved from last, since f.sse is read above.
      chain.offer(kOwnPhases, std::move(f));
    }
    out.fitted += n;
    // Without a usable end there is no lowest to compare with, so the next round follows.
    if (ends.empty()) continue;
    out.ends = static_cast<int>(ends.size());
    out.lowestReached = reachingLowest(ends, divisor, policy.agreeNoiseUnits);
    // Judged afresh each round: a new, clearly lower end can undo an earlier agreement.
    out.agreed = out.lowestReached >= policy.agreeing;
    if (!out.agreed || out.fitted < policy.leastStarts) continue;
    const Standing now = standing(chain.result());
    if (now == Standing::Clean) break;
    if (now == Standing::Weak && out.lowestReached >= policy.confirmed) break;
  }
  return out;
}

}  // namespace vrfb::lsfit
