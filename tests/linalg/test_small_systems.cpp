// The factorization and solve of small systems (code compiled for sizes up
// to eight) against the column-oriented elimination written out plainly, bit
// for bit, for every size from 1 to 10: pivoting, interchanges, zero
// multipliers (which the updates skip) and a zero pivot column included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "linalg/lu.h"

namespace {

using vrfb::DGEFA;
using vrfb::DGESL;

// The plain elimination: pivot by largest magnitude (first on ties),
// negated multipliers, updates skipped for a zero factor.
void plainFactor(std::vector<double>& a, int lda, int n, std::vector<int>& ipvt, int& info) {
  auto at = [&](int i, int j) -> double& { return a[(i - 1) + (j - 1) * lda]; };
  info = 0;
  for (int k = 1; k <= n - 1; ++k) {
    int l = k;
    double largest = std::fabs(at(k, k));
    for (int i = k + 1; i <= n; ++i) {
      if (std::fabs(at(i, k)) > largest) {
        largest = std::fabs(at(i, k));
        l = i;
      }
    }
    ipvt[k - 1] = l;
    if (at(l, k) == 0.0) {
      info = k;
      continue;
    }
    if (l != k) std::swap(at(l, k), at(k, k));
    const double t = -1.0 / at(k, k);
    for (int i = k + 1; i <= n; ++i) at(i, k) = t * at(i, k);
    for (int j = k + 1; j <= n; ++j) {
      const double tj = at(l, j);
      if (l != k) {
        at(l, j) = at(k, j);
        at(k, j) = tj;
      }
      if (tj == 0.0) continue;
      for (int i = k + 1; i <= n; ++i) at(i, j) = at(i, j) + tj * at(i, k);
    }
  }
  ipvt[n - 1] = n;
  if (at(n, n) == 0.0) info = n;
}

void plainSolve(const std::vector<double>& a, int lda, int n, const std::vector<int>& ipvt,
                std::vector<double>& b) {
  auto at = [&](int i, int j) { return a[(i - 1) + (j - 1) * lda]; };
  for (int k = 1; k <= n - 1; ++k) {
    const int l = ipvt[k - 1];
    const double t = b[l - 1];
    if (l != k) {
      b[l - 1] = b[k - 1];
      b[k - 1] = t;
    }
    if (t == 0.0) continue;
    for (int i = k + 1; i <= n; ++i) b[i - 1] = b[i - 1] + t * at(i, k);
  }
  for (int k = n; k >= 1; --k) {
    b[k - 1] = b[k - 1] / at(k, k);
    const double t = -b[k - 1];
    if (t == 0.0) continue;
    for (int i = 1; i <= k - 1; ++i) b[i - 1] = b[i - 1] + t * at(i, k);
  }
}

bool sameBits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

TEST(SmallSystems, FactorAndSolveMatchThePlainEliminationBitForBit) {
  std::mt19937_64 gen(20261224);
  std::uniform_real_distribution<double> value(-3.0, 3.0);
  for (int n = 1; n <= 10; ++n) {
    for (int trial = 0; trial < 40; ++trial) {
      const int lda = n + trial % 3;  // rows past n in some trials
      std::vector<double> a(static_cast<std::size_t>(lda * n));
      for (double& x : a) x = value(gen);
      // Exact zeros: some multipliers and right-hand sides vanish, and in
      // one trial a whole column (a zero pivot).
      if (trial % 4 == 1) a[static_cast<std::size_t>(lda * (n - 1))] = 0.0;
      if (trial % 7 == 3 && n > 1) {
        for (int i = 0; i < lda; ++i) a[static_cast<std::size_t>(lda + i)] = 0.0;
      }
      std::vector<double> b(static_cast<std::size_t>(n));
      for (double& x : b) x = value(gen);
      if (trial % 5 == 2) b[0] = 0.0;

      std::vector<double> a1 = a, a2 = a;
      std::vector<int> p1(static_cast<std::size_t>(n)), p2(static_cast<std::size_t>(n));
      int info1 = -1, info2 = -1;
      DGEFA(a1.data(), lda, n, p1.data(), info1);
      plainFactor(a2, lda, n, p2, info2);
      ASSERT_EQ(info1, info2) << n << " " << trial;
      ASSERT_EQ(p1, p2) << n << " " << trial;
      ASSERT_TRUE(sameBits(a1, a2)) << n << " " << trial;
      if (info1 != 0) continue;

      std::vector<double> b1 = b, b2 = b;
      DGESL(a1.data(), lda, n, p1.data(), b1.data(), 0);
      plainSolve(a2, lda, n, p2, b2);
      EXPECT_TRUE(sameBits(b1, b2)) << n << " " << trial;
    }
  }
}

}  // namespace
