// Multi-start: reproducible Sobol starts within the bounds, failed starts
// replaced in start order up to the limit, a table that is the same for any
// thread count, the progress reports, and the rule that counts distinct
// minima.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "lsfit/least_squares.h"
#include "lsfit/multistart.h"
#include "parallel/worker_pool.h"
#include "test_models.h"

namespace vrfb::lsfit::test {
namespace {

const double kLo[2] = {-4, -2}, kHi[2] = {3, 3};

// Minima of (sin 3x0 + 0.1 x0 - 0.5)^2 + (x1 - 1)^2 at several x0 in the
// box (a third residual, 0.01, gives the objective a divisor and the noise
// estimate a value); no residuals where x0 > failAbove.
FunctionModel wavy(double failAbove = std::numeric_limits<double>::infinity()) {
  return FunctionModel(3, 2, [failAbove](const double* x, double* r) {
    r[0] = std::sin(3 * x[0]) + 0.1 * x[0] - 0.5;
    r[1] = x[1] - 1.0;
    r[2] = 0.01;
    return Evaluation{x[0] <= failAbove, 0};
  });
}

TEST(Multistart, SobolStartsAreReproducibleAndWithinTheBounds) {
  const auto a = sobolStarts(16, 2, kLo, kHi);
  const auto b = sobolStarts(16, 2, kLo, kHi);
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.size(), 16u);
  for (const auto& s : a) {
    for (int k = 0; k < 2; ++k) {
      EXPECT_GE(s[k], kLo[k]);
      EXPECT_LT(s[k], kHi[k]);
    }
  }
  // The sequence starts at the centre of the box, then the centres of its
  // halves; a skip gives the points after it.
  EXPECT_EQ(a[0], (std::vector<double>{-0.5, 0.5}));
  EXPECT_EQ(a[1], (std::vector<double>{1.25, -0.75}));
  const auto skipped = sobolStarts(4, 2, kLo, kHi, 2);
  EXPECT_EQ(skipped, std::vector<std::vector<double>>(a.begin() + 2, a.begin() + 6));
}

MultistartResult run(const FunctionModel& model, int K, int threads,
                     FunctionRef<void(const MultistartProgress&)> progress = nullptr) {
  parallel::WorkerPool pool(threads);
  auto fitter = [&](const double* x0) {
    return fitLeastSquares(model, x0, kLo, kHi, {0, 1}, FitSettings(), TaskRunner());
  };
  return runMultistart(K, {0.3, 0.0}, kLo, kHi, fitter, TaskRunner(&pool), progress);
}

TEST(Multistart, FailedStartsAreReplacedByTheNextPointsInStartOrder) {
  // The model fails exactly at the Sobol points 2 and 5 (the fits from the
  // others never evaluate there): those two starts get points 7 and 8.
  const int K = 6;
  const auto points = sobolStarts(K + 2, 2, kLo, kHi);
  const FunctionModel inner = wavy();
  const FunctionModel model(3, 2, [&](const double* x, double* r) {
    const std::vector<double> at(x, x + 2);
    inner.evaluate(x, r, nullptr);
    return Evaluation{at != points[1] && at != points[4], 0};
  });
  const MultistartResult m = run(model, K, 1);
  ASSERT_EQ(m.table.size(), 7u);
  EXPECT_EQ(m.replacementPoints, 2);
  for (const StartResult& s : m.table) {
    SCOPED_TRACE(s.start);
    EXPECT_TRUE(s.fit.ok);
    const int point = s.start == 2 ? 7 : (s.start == 5 ? 8 : s.start);
    EXPECT_EQ(s.point, point);
    EXPECT_EQ(s.replacements, point == s.start ? 0 : 1);
    const std::vector<double> guess = {0.3, 0.0};
    EXPECT_EQ(s.x0, s.start == 0 ? guess : points[point - 1]);
  }
}

TEST(Multistart, StartsThatKeepFailingStayFailedAfterTheLimit) {
  // Nothing has residuals: the guess is kept, each Sobol start is replaced
  // kMaxReplacements times, and the table lists them all as failed by start.
  const FunctionModel model(3, 2, [](const double*, double*) { return Evaluation{false, 0}; });
  const int K = 5;
  const MultistartResult m = run(model, K, 3);
  EXPECT_EQ(m.replacementPoints, kMaxReplacements * K);
  const auto points = sobolStarts(K + kMaxReplacements * K, 2, kLo, kHi);
  for (int i = 0; i <= K; ++i) {
    const StartResult& s = m.table[i];
    EXPECT_EQ(s.start, i);
    EXPECT_EQ(s.fit.stop, StopReason::ModelFailed);
    EXPECT_EQ(s.replacements, i == 0 ? 0 : kMaxReplacements);
    // The rounds hand the points out in start order: the last round gives
    // start i the i-th of its K points.
    if (i > 0) {
      EXPECT_EQ(s.point, K + (kMaxReplacements - 1) * K + i);
      EXPECT_EQ(s.x0, points[s.point - 1]);
    }
  }
}

TEST(Multistart, TableIsTheSameForAnyThreadCountAndSortedByObjective) {
  // A third of the box fails: replacements included.
  const FunctionModel model = wavy(0.7);
  const MultistartResult one = run(model, 12, 1);
  ASSERT_EQ(one.table.size(), 13u);
  EXPECT_GT(one.replacementPoints, 0);
  for (int threads : {2, 5}) {
    SCOPED_TRACE(threads);
    const MultistartResult many = run(model, 12, threads);
    ASSERT_EQ(many.table.size(), one.table.size());
    EXPECT_EQ(many.replacementPoints, one.replacementPoints);
    for (std::size_t i = 0; i < one.table.size(); ++i) {
      EXPECT_EQ(many.table[i].start, one.table[i].start);
      EXPECT_EQ(many.table[i].point, one.table[i].point);
      EXPECT_EQ(many.table[i].x0, one.table[i].x0);
      EXPECT_EQ(many.table[i].fit.x, one.table[i].fit.x);
      EXPECT_EQ(many.table[i].fit.objective, one.table[i].fit.objective);
      EXPECT_EQ(many.table[i].fit.evaluations, one.table[i].fit.evaluations);
    }
  }
  for (std::size_t i = 1; i < one.table.size(); ++i) {
    if (one.table[i].fit.ok) {
      EXPECT_LE(one.table[i - 1].fit.objective, one.table[i].fit.objective);
    }
  }
}

TEST(Multistart, ProgressCountsEveryFitOneReportAtATime) {
  const FunctionModel model = wavy(0.7);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::vector<MultistartProgress> reports;
    std::atomic<int> inside{0};
    bool overlapped = false;
    const MultistartResult m = run(model, 12, threads, [&](const MultistartProgress& p) {
      overlapped = overlapped || inside.fetch_add(1) != 0;
      reports.push_back(p);
      inside.fetch_sub(1);
    });
    EXPECT_FALSE(overlapped);
    const int fits = 13 + m.replacementPoints;
    ASSERT_EQ(static_cast<int>(reports.size()), fits);
    double best = std::numeric_limits<double>::infinity();
    for (const StartResult& s : m.table) {
      if (s.fit.ok) best = std::min(best, s.fit.objective);
    }
    for (int i = 0; i < fits; ++i) {
      EXPECT_EQ(reports[i].fitsDone, i + 1);
      EXPECT_EQ(reports[i].starts, 13);
      if (i > 0) {
        EXPECT_GE(reports[i].elapsedSeconds, reports[i - 1].elapsedSeconds);
        if (!std::isnan(reports[i - 1].bestObjective)) {
          EXPECT_LE(reports[i].bestObjective, reports[i - 1].bestObjective);
        }
      }
    }
    // A start is done once, with the fit that is not replaced: the fits of
    // replaced points leave the count as it was.
    int unchanged = 0;
    for (int i = 0; i < fits; ++i) {
      const int step = reports[i].startsDone - (i > 0 ? reports[i - 1].startsDone : 0);
      EXPECT_TRUE(step == 0 || step == 1);
      unchanged += step == 0 ? 1 : 0;
    }
    EXPECT_EQ(unchanged, m.replacementPoints);
    EXPECT_EQ(reports.back().startsDone, 13);
    EXPECT_EQ(reports.back().bestObjective, best);
  }
}

// A table of fits given by their sum of squares, point and stop.
struct Fit {
  double sse;
  std::vector<double> x;
  StopReason stop = StopReason::Converged;
};

MultistartResult tableOf(const std::vector<Fit>& fits) {
  MultistartResult m;
  for (std::size_t i = 0; i < fits.size(); ++i) {
    StartResult s;
    s.start = static_cast<int>(i);
    s.fit.ok = fits[i].stop != StopReason::ModelFailed;
    s.fit.sse = fits[i].sse;
    s.fit.objective = fits[i].sse / 10;
    s.fit.x = fits[i].x;
    s.fit.stop = fits[i].stop;
    m.table.push_back(s);
  }
  return m;
}

struct MinimaCase {
  const char* what;
  std::vector<Fit> fits;  // sorted by sse, as runMultistart leaves them
  std::vector<int> minima;
};

TEST(Multistart, MinimaAreCountedInNoiseUnitsAndStandardErrors) {
  // sigma^2 = 1, standard errors 0.5 and 1: neighbours differ by less than 1
  // in SSE and by at most 1 in x0, 2 in x1.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const MinimaCase cases[] = {
      {"two basins less than a noise unit apart", {{10.0, {0, 0}}, {10.6, {0.8, 1.5}}}, {1, 1}},
      {"two basins more than a noise unit apart", {{10.0, {0, 0}}, {11.2, {0.8, 1.5}}}, {1, 2}},
      {"equal sums of squares, far apart", {{10.0, {0, 0}}, {10.0, {1.2, 0}}}, {1, 2}},
      {"a chain of neighbours is one minimum",
       {{10.0, {0, 0}}, {10.7, {0.9, 0}}, {11.4, {1.8, 0}}, {11.5, {5, 0}}}, {1, 1, 1, 2}},
      {"fits that found no minimum",
       {{10.0, {0, 0}}, {10.3, {0.1, 0}, StopReason::IterationLimit},
        {20.0, {3, 0}, StopReason::IterationLimit}, {nan, {0, 0}, StopReason::ModelFailed}},
       {1, 1, 0, 0}},
  };
  for (const MinimaCase& c : cases) {
    SCOPED_TRACE(c.what);
    MultistartResult m = tableOf(c.fits);
    classifyMinima(m, 1.0, {0.5, 1.0});
    EXPECT_TRUE(m.minimaCounted);
    std::vector<int> minima;
    int distinct = 0;
    for (const StartResult& s : m.table) {
      minima.push_back(s.minimum);
      distinct = std::max(distinct, s.minimum);
    }
    EXPECT_EQ(minima, c.minima);
    EXPECT_EQ(m.distinctMinima, distinct);
  }
  // Without a noise estimate nothing is counted.
  MultistartResult exact = tableOf({{0.0, {0, 0}}, {0.0, {0, 0}}});
  classifyMinima(exact, 0.0, {nan, nan});
  EXPECT_FALSE(exact.minimaCounted);
  EXPECT_EQ(exact.distinctMinima, 0);
  EXPECT_EQ(exact.table[0].minimum, 0);
}

TEST(Multistart, StartsFindTheZerosOfTheWave) {
  // The zeros of sin 3x0 + 0.1 x0 - 0.5 lie about 2.1 and 1.1 apart, far
  // more than two standard errors: the starts find several distinct minima
  // of equal sum of squares, the best numbered 1.
  const FunctionModel model = wavy();
  MultistartResult m = run(model, 12, 2);
  classifyMinima(m, 0.01 * 0.01, {0.05, 0.05});
  EXPECT_GT(m.distinctMinima, 2);
  EXPECT_EQ(m.table.front().minimum, 1);
  for (const StartResult& s : m.table) {
    EXPECT_NEAR(std::sin(3 * s.fit.x[0]) + 0.1 * s.fit.x[0], 0.5, 1e-6);
  }
}

}  // namespace
}  // namespace vrfb::lsfit::test
