#include "linalg/blas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "linalg/pairs.h"

namespace {

using namespace vrfb;

// The dot product is the running sum in element order: a large term, a small
// one and the large one's negative sum to 0 in that order (any pairwise or
// split accumulation gives 1). Backward increments pair element 1 of one
// vector with the last stored element of the other.
TEST(Blas, DotIsTheRunningSumInElementOrder) {
  const std::vector<double> x{1e16, 1.0, -1e16, 1.0, 0.5};
  const std::vector<double> ones(5, 1.0);
  EXPECT_EQ(DDOT(3, x.data(), 1, ones.data(), 1), 0.0);
  EXPECT_EQ(DDOT(5, x.data(), 1, ones.data(), 1), 1.5);
  const std::vector<double> a{1, 2, 3}, b{4, 5, 6};
  EXPECT_EQ(DDOT(3, a.data(), -1, b.data(), 1), 3 * 4 + 2 * 5 + 1 * 6);
  EXPECT_EQ(DDOT(2, a.data(), 2, b.data(), -1), 1 * 5 + 3 * 4);
  EXPECT_EQ(DDOT(0, a.data(), 1, b.data(), 1), 0.0);
}

TEST(Blas, AxpyCopyScalWithIncrements) {
  std::vector<double> y{1, 1, 1, 1};
  const std::vector<double> x{1, 2};
  DAXPY(2, 2.0, x.data(), 1, y.data(), -2);  // element 1 of y is y[2]
  EXPECT_EQ(y, (std::vector<double>{5, 1, 3, 1}));

  // da = 0 leaves y alone even where x holds a NaN or an infinity.
  const std::vector<double> bad{std::nan(""), std::numeric_limits<double>::infinity()};
  DAXPY(2, 0.0, bad.data(), 1, y.data(), 1);
  EXPECT_EQ(y, (std::vector<double>{5, 1, 3, 1}));

  std::vector<double> z(3, 0.0);
  const double seven = 7.0;
  DCOPY(3, &seven, 0, z.data(), 1);  // broadcast
  EXPECT_EQ(z, (std::vector<double>{7, 7, 7}));
  DCOPY(2, x.data(), -1, z.data(), 1);
  EXPECT_EQ(z, (std::vector<double>{2, 1, 7}));

  DSCAL(2, 3.0, z.data(), 2);
  EXPECT_EQ(z, (std::vector<double>{6, 1, 21}));
  DSCAL(2, 3.0, z.data(), -1);  // a non-positive increment does nothing
  EXPECT_EQ(z, (std::vector<double>{6, 1, 21}));
}

TEST(Blas, IdamaxTakesTheFirstLargestMagnitude) {
  const std::vector<double> x{1, -4, 4, 3};
  EXPECT_EQ(IDAMAX(4, x.data(), 1), 2);
  EXPECT_EQ(IDAMAX(2, x.data(), 2), 2);  // elements 1 and 4
  EXPECT_EQ(IDAMAX(0, x.data(), 1), 0);
  EXPECT_EQ(IDAMAX(3, x.data(), 0), 0);
  // A NaN compares as no larger than anything: skipped after element 1, and
  // never replaced when it is element 1.
  const std::vector<double> n{1, std::nan(""), 2};
  EXPECT_EQ(IDAMAX(3, n.data(), 1), 3);
  EXPECT_EQ(IDAMAX(2, n.data() + 1, 1), 1);
}

// The two-at-a-time kernels against their scalar loops, bit for bit, for
// every count from 0 to 10 (odd counts end with a single element), with the
// count given at run time and, where withFixedSize hands it over, known when
// compiling; the sum also in place. Nothing past the count is touched, and
// axpyPairs does nothing for a zero factor even over a NaN.
TEST(Blas, PairKernelsMatchTheScalarLoops) {
  auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
  };
  const double t = 1.0 / 3.0;
  for (int n = 0; n <= 10; ++n) {
    std::vector<double> x(12), y(12);
    for (int i = 0; i < 12; ++i) {
      x[i] = 0.1 * (i + 1) - 0.37;
      y[i] = 1.0 / (i + 2.5);
    }
    std::vector<double> scaled = x, sum = x, axpy = y;
    for (int i = 0; i < n; ++i) {
      scaled[i] = t * x[i];
      sum[i] = x[i] + y[i];
      axpy[i] = y[i] + t * x[i];
    }
    for (int fixed : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "n = " << n << (fixed ? " fixed" : " run time"));
      std::vector<double> a = x, b = x, c = y;
      if (fixed) {
        withFixedSize(n, [&](auto k) {
          scalePairs<decltype(k)::value>(n, t, a.data());
          addPairs<decltype(k)::value>(n, b.data(), y.data(), b.data());
        });
      } else {
        scalePairs(n, t, a.data());
        addPairs(n, b.data(), y.data(), b.data());
      }
      axpyPairs(n, t, x.data(), c.data());
      EXPECT_TRUE(same(a, scaled));
      EXPECT_TRUE(same(b, sum));
      EXPECT_TRUE(same(c, axpy));
    }
    std::vector<double> nan(12, std::numeric_limits<double>::quiet_NaN()), c = y;
    axpyPairs(n, 0.0, nan.data(), c.data());
    EXPECT_TRUE(same(c, y));
  }
}

}  // namespace
