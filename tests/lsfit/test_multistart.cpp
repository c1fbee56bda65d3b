// Multi-start: reproducible Sobol starts within the bounds, a table that is
// the same for any thread count, and the count of distinct minima.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lsfit/least_squares.h"
#include "lsfit/multistart.h"
#include "parallel/worker_pool.h"
#include "test_models.h"

namespace vrfb::lsfit::test {
namespace {

// Minima of (sin 3x0 + 0.1 x0 - 0.5)^2 + (x1 - 1)^2 at several x0 in [-4, 4]
// (a third residual, 0, gives the objective a divisor).
FunctionModel wavy() {
  return FunctionModel(3, 2, [](const double* x, double* r) {
    r[0] = std::sin(3 * x[0]) + 0.1 * x[0] - 0.5;
    r[1] = x[1] - 1.0;
    r[2] = 0.0;
    return Evaluation{true, 0};
  });
}

const double kLo[2] = {-4, -2}, kHi[2] = {4, 3};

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
  // halves; a skip gives other points.
  EXPECT_EQ(a[0], (std::vector<double>{0.0, 0.5}));
  EXPECT_EQ(a[1], (std::vector<double>{2.0, -0.75}));
  EXPECT_NE(sobolStarts(4, 2, kLo, kHi, 2), sobolStarts(4, 2, kLo, kHi, 0));
}

MultistartResult run(int threads) {
  const FunctionModel model = wavy();
  parallel::WorkerPool pool(threads);
  auto fitter = [&](const double* x0) {
    return fitLeastSquares(model, x0, kLo, kHi, {0, 1}, FitSettings(), TaskRunner());
  };
  MultistartResult m = runMultistart(12, {0.3, 0.0}, kLo, kHi, fitter, TaskRunner(&pool));
  classifyMinima(m, {0.05, 0.05}, {0.05, 0.05});
  return m;
}

TEST(Multistart, TableIsTheSameForAnyThreadCountAndSortedByObjective) {
  const MultistartResult one = run(1);
  ASSERT_EQ(one.table.size(), 13u);
  for (int threads : {2, 5}) {
    SCOPED_TRACE(threads);
    const MultistartResult many = run(threads);
    ASSERT_EQ(many.table.size(), one.table.size());
    for (std::size_t i = 0; i < one.table.size(); ++i) {
      EXPECT_EQ(many.table[i].start, one.table[i].start);
      EXPECT_EQ(many.table[i].fit.x, one.table[i].fit.x);
      EXPECT_EQ(many.table[i].fit.objective, one.table[i].fit.objective);
      EXPECT_EQ(many.table[i].fit.evaluations, one.table[i].fit.evaluations);
      EXPECT_EQ(many.table[i].minimum, one.table[i].minimum);
    }
    EXPECT_EQ(many.distinctMinima, one.distinctMinima);
  }
  for (std::size_t i = 1; i < one.table.size(); ++i) {
    EXPECT_LE(one.table[i - 1].fit.objective, one.table[i].fit.objective);
  }
  // The starts find several of the zeros of sin 3x0 + 0.1 x0 - 0.5 (about
  // 2.6 apart in pairs): more than one distinct minimum, the best numbered 1.
  EXPECT_GT(one.distinctMinima, 1);
  EXPECT_EQ(one.table.front().minimum, 1);
}

}  // namespace
}  // namespace vrfb::lsfit::test
