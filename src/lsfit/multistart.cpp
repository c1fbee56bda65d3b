#include "lsfit/multistart.h"

#include <algorithm>
#include <cmath>

#include <boost/random/sobol.hpp>

namespace vrfb::lsfit {

std::vector<std::vector<double>> sobolStarts(int K, int P, const double* lo, const double* hi,
                                             unsigned skip) {
  boost::random::sobol engine(static_cast<std::size_t>(P));
  engine.discard(static_cast<boost::uintmax_t>(skip) * static_cast<boost::uintmax_t>(P));
  // The engine's integers over its full range give points of the unit cube.
  const double range = static_cast<double>(boost::random::sobol::max()) + 1.0;
  std::vector<std::vector<double>> starts(K, std::vector<double>(P));
  for (int s = 0; s < K; ++s) {
    for (int k = 0; k < P; ++k) {
      const double u = static_cast<double>(engine()) / range;
      starts[s][k] = lo[k] + u * (hi[k] - lo[k]);
    }
  }
  return starts;
}

MultistartResult runMultistart(int K, const std::vector<double>& guess, const double* lo,
                               const double* hi, FunctionRef<FitResult(const double*)> fitter,
                               const TaskRunner& runner) {
  const int P = static_cast<int>(guess.size());
  MultistartResult m;
  m.K = K;
  std::vector<std::vector<double>> starts = sobolStarts(K, P, lo, hi);
  starts.insert(starts.begin(), guess);
  m.table.resize(starts.size());
  runner.run(static_cast<int>(starts.size()), [&](int s) {
    m.table[s].start = s;
    m.table[s].x0 = starts[s];
    m.table[s].fit = fitter(starts[s].data());
  });
  std::stable_sort(m.table.begin(), m.table.end(), [](const StartResult& a, const StartResult& b) {
    const bool aOk = a.fit.ok && std::isfinite(a.fit.objective);
    const bool bOk = b.fit.ok && std::isfinite(b.fit.objective);
    if (aOk != bOk) return aOk;
    if (aOk && a.fit.objective != b.fit.objective) return a.fit.objective < b.fit.objective;
    return a.start < b.start;
  });
  return m;
}

void classifyMinima(MultistartResult& result, const std::vector<double>& lowSide,
                    const std::vector<double>& highSide) {
  std::vector<const StartResult*> minima;
  result.distinctMinima = 0;
  for (StartResult& s : result.table) {
    s.minimum = 0;
    if (!s.fit.ok || !std::isfinite(s.fit.objective)) continue;
    for (std::size_t j = 0; j < minima.size() && s.minimum == 0; ++j) {
      bool near = true;
      for (std::size_t k = 0; k < lowSide.size(); ++k) {
        const double d = s.fit.x[k] - minima[j]->fit.x[k];
        near = near && (d < 0 ? -d <= lowSide[k] : d <= highSide[k]);
      }
      if (near) s.minimum = minima[j]->minimum;
    }
    if (s.minimum == 0) {
      s.minimum = ++result.distinctMinima;
      minima.push_back(&s);
    }
  }
}

}  // namespace vrfb::lsfit
