// The least-squares subproblem chain on small problems solved by hand.
// Every workspace is sized exactly by the length functions, so a run under
// AddressSanitizer also checks those lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sqp/bound.h"
#include "sqp/lsei.h"
#include "sqp/lsq.h"

namespace vrfb::sqp {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tol) {
  ASSERT_LE(want.size(), got.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i], want[i], tol) << "element " << i + 1;
  }
}

TEST(Bound, ClipsIntoPresentBoundsOnly) {
  struct Case {
    double x, lo, hi, want;
  };
  const Case cases[] = {
      {-1.0, 0.0, 2.0, 0.0},  {3.0, 0.0, 2.0, 2.0},  {1.0, 0.0, 2.0, 1.0},
      {-1.0, NaN, 2.0, -1.0}, {3.0, NaN, 2.0, 2.0},  {-1.0, 0.0, NaN, 0.0},
      {9.0, 0.0, NaN, 9.0},   {9.0, NaN, NaN, 9.0},  {1.0, 2.0, 0.0, 2.0},  // crossed: lower wins
  };
  for (const Case& c : cases) {
    double x = c.x;
    BOUND(1, &x, &c.lo, &c.hi);
    EXPECT_EQ(x, c.want) << "x=" << c.x << " lo=" << c.lo << " hi=" << c.hi;
  }
}

// Runs LSEI with E = I (3 x 3), f = (1, 2, 3) and the given rows, in a
// workspace of exactly lseiWorkLength doubles.
struct LseiRun {
  std::vector<double> x, w;
  double rnorm = 0;
  int mode = 0;
};

LseiRun runLsei(int mc, std::vector<double> C, std::vector<double> d, int mg,
                std::vector<double> G, std::vector<double> h) {
  const int n = 3;
  std::vector<double> E = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<double> f = {1, 2, 3};
  LseiRun r;
  r.x.assign(n, NaN);
  r.w.assign(lseiWorkLength(mc, mg, n, n), NaN);
  std::vector<int> jw(std::max(mg, n - mc) + 1);
  if (C.empty()) C.push_back(0);
  if (d.empty()) d.push_back(0);
  if (G.empty()) G.push_back(0);
  if (h.empty()) h.push_back(0);
  LSEI(C.data(), d.data(), E.data(), f.data(), G.data(), h.data(), std::max(1, mc), mc, n, n,
       std::max(1, mg), mg, n, r.x.data(), r.rnorm, r.w.data(), jw.data(), r.mode);
  return r;
}

// min ||x - (1,2,3)|| s.t. x1 + x2 + x3 = 3 and x3 <= 1.5: the projection on
// the plane is (0, 1, 2), which violates x3 <= 1.5; with that row active the
// solution is (0.25, 1.25, 1.5), and E'(x - f) = u (1,1,1) + v (0,0,-1)
// gives u = -0.75, v = 0.75.
TEST(Lsei, EqualityAndActiveInequality) {
  const LseiRun r = runLsei(1, {1, 1, 1}, {3}, 1, {0, 0, -1}, {-1.5});
  ASSERT_EQ(r.mode, 1);
  expectNear(r.x, {0.25, 1.25, 1.5}, 1e-14);
  expectNear(r.w, {-0.75, 0.75}, 1e-14);
}

TEST(Lsei, InactiveInequalityHasZeroMultiplier) {
  const LseiRun r = runLsei(1, {1, 1, 1}, {3}, 1, {0, 0, -1}, {-5});
  ASSERT_EQ(r.mode, 1);
  expectNear(r.x, {0, 1, 2}, 1e-14);
  expectNear(r.w, {-1, 0}, 1e-14);
}

TEST(Lsei, InequalitiesOnly) {
  // x1 >= 2 and x2 + x3 <= 1: (2, 0, 1), residual (1, -2, -2) of norm 3,
  // multipliers 1 and 2.
  const LseiRun r = runLsei(0, {}, {}, 2, {1, 0, 0, -1, 0, -1}, {2, -1});
  ASSERT_EQ(r.mode, 1);
  expectNear(r.x, {2, 0, 1}, 1e-14);
  expectNear(r.w, {1, 2}, 1e-14);
  EXPECT_NEAR(r.rnorm, 3.0, 1e-14);
}

TEST(Lsei, EqualitiesOnlyUseTheMinimalLengthSolver) {
  // mg = 0: two equalities x1 = 0, x2 - x3 = 0 leave min (x2-2)^2 + (x2-3)^2.
  const LseiRun r = runLsei(2, {1, 0, 0, 1, 0, -1}, {0, 0}, 0, {}, {});
  ASSERT_EQ(r.mode, 1);
  expectNear(r.x, {0, 2.5, 2.5}, 1e-14);
  expectNear(r.w, {-1, 0.5}, 1e-14);
}

TEST(Lsei, AsManyEqualitiesAsUnknownsIgnoreTheInequalities) {
  // x = (1, 1, 1) is fixed; the row x1 >= 5 is not enforced and its
  // multiplier is 0; the equality multipliers are E'(x - f) = (0, -1, -2).
  const LseiRun r = runLsei(3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}, 1, {1, 0, 0}, {5});
  ASSERT_EQ(r.mode, 1);
  expectNear(r.x, {1, 1, 1}, 1e-14);
  expectNear(r.w, {0, -1, -2, 0}, 1e-14);
}

TEST(Lsei, FailureCodes) {
  struct Case {
    const char* what;
    int mc;
    std::vector<double> C, d;
    int mg;
    std::vector<double> G, h;
    int mode;
  };
  const Case cases[] = {
      {"more equalities than unknowns", 4, std::vector<double>(12, 1.0), {1, 1, 1, 1}, 0, {}, {}, 2},
      {"singular equality matrix", 2, {1, 2, 0, 0, 0, 0}, {1, 2}, 0, {}, {}, 6},
      {"incompatible inequalities", 0, {}, {}, 2, {1, -1, 0, 0, 0, 0}, {1, 0}, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runLsei(c.mc, c.C, c.d, c.mg, c.G, c.h).mode, c.mode) << c.what;
  }
}

TEST(Lsei, RankDefectWithoutInequalitiesIsReported) {
  // E has a zero third column: the minimal-length solution leaves x3 = 0.
  const int n = 3;
  std::vector<double> E = {1, 0, 0, 0, 1, 0, 0, 0, 0};
  std::vector<double> f = {1, 2, 3};
  std::vector<double> C = {0}, d = {0}, G = {0}, h = {0};
  std::vector<double> x(n), w(lseiWorkLength(0, 0, n, n));
  std::vector<int> jw(n);
  double rnorm = 0;
  int mode = 0;
  LSEI(C.data(), d.data(), E.data(), f.data(), G.data(), h.data(), 1, 0, n, n, 1, 0, n, x.data(),
       rnorm, w.data(), jw.data(), mode);
  EXPECT_EQ(mode, 7);
  expectNear(x, {1, 2, 0}, 1e-14);
}

// LSQ on the model 1/2 s'Bs + g's with B = L D L', D = (4, 1), L(2,1) = 0.5,
// i.e. B = [[4, 2], [2, 2]], and g = (-4, -2).
struct LsqRun {
  std::vector<double> x, y;
  int mode = 0;
};

LsqRun runLsq(int ncon, int neqc, int n, std::vector<double> factor, std::vector<double> g,
              std::vector<double> cjac, std::vector<double> cval, std::vector<double> xl,
              std::vector<double> xu) {
  const int ldcon = std::max(1, ncon);
  LsqRun r;
  r.x.assign(n, NaN);
  r.y.assign(ncon + 2 * n, 0.0);
  std::vector<double> w(lsqWorkLength(ncon, neqc, n));
  std::vector<int> jw(std::max(ncon - neqc + 2 * n, n - neqc));
  if (cjac.empty()) cjac.assign(ldcon * n, 0.0);
  if (cval.empty()) cval.assign(ldcon, 0.0);
  LSQ(ncon, neqc, n, static_cast<int>(factor.size()), ldcon, factor.data(), g.data(), cjac.data(),
      cval.data(), xl.data(), xu.data(), r.x.data(), r.y.data(), w.data(), jw.data(), r.mode);
  return r;
}

const std::vector<double> kFactor = {4, 0.5, 1, 0};  // D(1), L(2,1), D(2), weight

TEST(Lsq, UnconstrainedMinimiserWithinBounds) {
  // B s = -g gives s = (1, 0).
  const LsqRun r = runLsq(0, 0, 2, kFactor, {-4, -2}, {}, {}, {-10, -10}, {10, 10});
  ASSERT_EQ(r.mode, 1);
  expectNear(r.x, {1, 0}, 1e-14);
  EXPECT_TRUE(std::isnan(r.y[0]) && std::isnan(r.y[3]));
}

TEST(Lsq, EqualityConstraintWithAndWithoutBoundRows) {
  // s1 - s2 - 0.5 = 0: on that line the model is minimal at s = (0.8, 0.3),
  // where B s + g = (-0.2, 0.2) = u (1, -1), u = -0.2. Without any bound row
  // (all NaN) the chain takes the minimal-length branch and must agree.
  const std::vector<double> cjac = {1, -1};
  const std::vector<double> cval = {-0.5};
  const LsqRun bounded = runLsq(1, 1, 2, kFactor, {-4, -2}, cjac, cval, {-10, -10}, {10, 10});
  const LsqRun free = runLsq(1, 1, 2, kFactor, {-4, -2}, cjac, cval, {NaN, NaN}, {NaN, NaN});
  for (const LsqRun* r : {&bounded, &free}) {
    ASSERT_EQ(r->mode, 1);
    expectNear(r->x, {0.8, 0.3}, 1e-14);
    EXPECT_NEAR(r->y[0], -0.2, 1e-14);
  }
}

TEST(Lsq, InequalityAndBoundRowsWithNaNs) {
  // Identity factor, g = (-2, -2): the free minimiser (2, 2) is cut by
  // -s1 - s2 + 1 >= 0 and by the upper bound s1 <= 0.2 (no lower bound on
  // s1, no upper bound on s2): s = (0.2, 0.8) with multiplier 1.2.
  const std::vector<double> identity = {1, 0, 1, 0};
  const LsqRun r = runLsq(1, 0, 2, identity, {-2, -2}, {-1, -1}, {1}, {NaN, -10}, {0.2, NaN});
  ASSERT_EQ(r.mode, 1);
  expectNear(r.x, {0.2, 0.8}, 1e-14);
  EXPECT_NEAR(r.y[0], 1.2, 1e-14);
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(std::isnan(r.y[k])) << k;
}

TEST(Lsq, RelaxedProblemWeightsTheExtraUnknown) {
  // One variable with factor D = 1 and weight rho; the linearisation
  // 0*s - 1 >= 0 is inconsistent, relaxed as 0*s + delta - 1 >= 0 with
  // delta in [0, 1]: delta = 1, and s minimises 1/2 s^2 + s on [-5, 5].
  for (double rho : {100.0, 1.0e7}) {
    const LsqRun r = runLsq(1, 0, 2, {1, rho}, {1, 0}, {0, 1}, {-1}, {-5, 0}, {5, 1});
    ASSERT_EQ(r.mode, 1) << rho;
    expectNear(r.x, {-1, 1}, 1e-12);
  }
  // Without the extra column the same problem is incompatible, and the step
  // is still clipped into its bounds.
  const LsqRun r = runLsq(1, 0, 1, {1, 0}, {1}, {0}, {-1}, {0.5}, {5});
  EXPECT_EQ(r.mode, 4);
  EXPECT_GE(r.x[0], 0.5);
  EXPECT_LE(r.x[0], 5);
}

}  // namespace
}  // namespace vrfb::sqp
