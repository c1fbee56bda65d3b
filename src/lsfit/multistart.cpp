#include "lsfit/multistart.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numeric>

#include <boost/random/sobol.hpp>

#include "lsfit/result_codec.h"

namespace vrfb::lsfit {

namespace {

bool failed(const StartResult& s) { return !s.fit.ok || !std::isfinite(s.fit.objective); }

// The Sobol points in the box, one after the other.
class SobolPoints {
 public:
  SobolPoints(int P, const double* lo, const double* hi, unsigned skip)
      : engine_(static_cast<std::size_t>(P)), P_(P), lo_(lo), hi_(hi) {
    engine_.discard(static_cast<boost::uintmax_t>(skip) * static_cast<boost::uintmax_t>(P));
  }

  std::vector<double> next() {
    // The engine's integers over its full range give points of the unit cube.
    const double range = static_cast<double>(boost::random::sobol::max()) + 1.0;
    std::vector<double> point(P_);
    for (int k = 0; k < P_; ++k) {
      const double u = static_cast<double>(engine_()) / range;
      point[k] = lo_[k] + u * (hi_[k] - lo_[k]);
    }
    return point;
  }

 private:
  boost::random::sobol engine_;
  int P_;
  const double* lo_;
  const double* hi_;
};

// Whether the fit just made from start s is replaced by another point.
bool replaced(const StartResult& s) {
  return s.start != 0 && s.fit.stop == StopReason::ModelFailed &&
         s.replacements < kMaxReplacements;
}

// The progress counts, shared by the fits under a lock.
class ProgressBoard {
 public:
  ProgressBoard(int starts, FunctionRef<void(const MultistartProgress&)> report)
      : report_(report), started_(std::chrono::steady_clock::now()) {
    state_.starts = starts;
  }

  void finished(const StartResult& s) {
    if (!report_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++state_.fitsDone;
    if (!replaced(s)) ++state_.startsDone;
    const FitResult& fit = s.fit;
    if (fit.ok && std::isfinite(fit.objective) &&
        !(fit.objective >= state_.bestObjective)) {  // also when there is none yet (NaN)
      state_.bestObjective = fit.objective;
    }
    state_.elapsedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    report_(state_);
  }

 private:
  FunctionRef<void(const MultistartProgress&)> report_;
  std::chrono::steady_clock::time_point started_;
  std::mutex mutex_;
  MultistartProgress state_;
};

// The next round: the failed Sobol starts of `round`, in start order, each
// given the next point of the sequence while it has replacements left.
std::vector<int> nextRound(const std::vector<int>& round, MultistartResult& m,
                           SobolPoints& sequence) {
  std::vector<int> again;
  for (int s : round) {
    StartResult& r = m.table[s];
    if (!replaced(r)) continue;
    ++m.replacementPoints;
    r.point = m.K + m.replacementPoints;
    r.x0 = sequence.next();
    ++r.replacements;
    again.push_back(s);
  }
  return again;
}

void sortTable(std::vector<StartResult>& table) {
  std::stable_sort(table.begin(), table.end(), [](const StartResult& a, const StartResult& b) {
    const bool aOk = !failed(a), bOk = !failed(b);
    if (aOk != bOk) return aOk;
    if (aOk && a.fit.objective != b.fit.objective) return a.fit.objective < b.fit.objective;
    return a.start < b.start;
  });
}

}  // namespace

std::vector<std::vector<double>> sobolStarts(int K, int P, const double* lo, const double* hi,
                                             unsigned skip) {
  SobolPoints sequence(P, lo, hi, skip);
  std::vector<std::vector<double>> starts(K);
  for (std::vector<double>& s : starts) s = sequence.next();
  return starts;
}

MultistartResult runMultistart(int K, const std::vector<double>& guess, const double* lo,
                               const double* hi, FunctionRef<FitResult(const double*)> fitter,
                               const TaskRunner& runner,
                               FunctionRef<void(const MultistartProgress&)> progress) {
  const int P = static_cast<int>(guess.size());
  MultistartResult m;
  m.K = K;
  SobolPoints sequence(P, lo, hi, m.skip);
  m.table.resize(K + 1);
  std::vector<int> round(K + 1);
  for (int s = 0; s <= K; ++s) {
    m.table[s].start = m.table[s].point = s;
    m.table[s].x0 = s == 0 ? guess : sequence.next();
    round[s] = s;
  }
  ProgressBoard board(K + 1, progress);
  while (!round.empty()) {
    auto fit = [&](int t) -> FitResult& { return m.table[round[t]].fit; };
    runner.spread(
        static_cast<int>(round.size()),
        [&](int t) { fit(t) = fitter(m.table[round[t]].x0.data()); },
        {.encode = [&](int t) { return encodeFit(fit(t)); },
         .decode = [&](int t, const std::string& bytes) { return decodeFit(bytes, fit(t)); }},
        [&](int t) { board.finished(m.table[round[t]]); });
    round = nextRound(round, m, sequence);
  }
  sortTable(m.table);
  return m;
}

namespace {

// A fit that counts for the minima: it did not fail and has a sum of squares.
bool classified(const StartResult& s) { return !failed(s) && std::isfinite(s.fit.sse); }

bool reachedMinimum(const FitResult& f) {
  return f.stop == StopReason::Converged || f.stop == StopReason::NoDecrease;
}

// Union-find over table rows: the representative of row i.
int rootOf(std::vector<int>& parent, int i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

bool neighbours(const FitResult& a, const FitResult& b, double sigma2,
                const std::vector<double>& se) {
  if (!(std::fabs(a.sse - b.sse) < kMinimumNoiseUnits * sigma2)) return false;
  for (std::size_t k = 0; k < se.size(); ++k) {
    if (std::fabs(a.x[k] - b.x[k]) > kMinimumStandardErrors * se[k]) return false;
  }
  return true;
}

// The sets of rows joined by chains of neighbours, as union-find parents.
std::vector<int> joinNeighbours(const std::vector<StartResult>& table, double sigma2,
                                const std::vector<double>& se) {
  // The rows by their sum of squares: a row's neighbours lie within one
  // noise unit after it.
  std::vector<int> rows;
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    if (classified(table[i])) rows.push_back(i);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [&](int a, int b) { return table[a].fit.sse < table[b].fit.sse; });
  std::vector<int> parent(table.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (std::size_t a = 0; a < rows.size(); ++a) {
    const FitResult& fa = table[rows[a]].fit;
    for (std::size_t b = a + 1; b < rows.size(); ++b) {
      const FitResult& fb = table[rows[b]].fit;
      if (!(fb.sse - fa.sse < kMinimumNoiseUnits * sigma2)) break;
      if (neighbours(fa, fb, sigma2, se)) parent[rootOf(parent, rows[b])] = rootOf(parent, rows[a]);
    }
  }
  return parent;
}

}  // namespace

void classifyMinima(MultistartResult& result, double sigma2,
                    const std::vector<double>& standardErrors) {
  std::vector<StartResult>& table = result.table;
  result.distinctMinima = 0;
  result.minimaCounted = sigma2 > 0 && std::isfinite(sigma2);
  for (StartResult& s : table) s.minimum = 0;
  if (!result.minimaCounted) return;
  std::vector<int> parent = joinNeighbours(table, sigma2, standardErrors);
  // A set without a fit that reached a minimum is none; the others are
  // numbered in table order.
  std::vector<char> reached(table.size(), 0);
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    if (classified(table[i]) && reachedMinimum(table[i].fit)) reached[rootOf(parent, i)] = 1;
  }
  std::vector<int> number(table.size(), 0);
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    if (!classified(table[i])) continue;
    const int root = rootOf(parent, i);
    if (!reached[root]) continue;
    if (number[root] == 0) number[root] = ++result.distinctMinima;
    table[i].minimum = number[root];
  }
}

}  // namespace vrfb::lsfit
