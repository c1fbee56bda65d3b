// Vector kernels, the rank-one factor update and the derivative-free line
// minimiser of the optimizer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "sqp/kernels.h"
#include "sqp/ldl.h"
#include "sqp/linmin.h"

using namespace vrfb::sqp;

namespace {

// Relative closeness with an absolute floor for values near zero.
::testing::AssertionResult Close(double got, double want, double rel, double abs = 0.0) {
  const double err = std::fabs(got - want);
  if (err <= rel * std::fabs(want) + abs) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", want " << want << " (error " << err
                                       << ")";
}

// Exact-enough reference norm in extended precision (long double has the
// range to square 1e300 and 1e-300 without overflow or underflow).
double ReferenceNorm(const std::vector<double>& x, int inc) {
  long double s = 0.0L;
  for (std::size_t k = 0; k < x.size(); k += static_cast<std::size_t>(inc)) {
    s += static_cast<long double>(x[k]) * x[k];
  }
  return static_cast<double>(std::sqrt(s));
}

}  // namespace

// ---------------------------------------------------------------- kernels

TEST(Kernels, CopyBroadcastsWithZeroIncrementAndHonoursStrides) {
  const double one[] = {7.5, -1.0};
  double y[4] = {0, 0, 0, 0};
  DCOPY_(4, one, 0, y, 1);
  for (double v : y) EXPECT_EQ(v, 7.5);

  // A negative source increment walks the source backwards.
  const double x[] = {1, 2, 3};
  double r[3] = {};
  DCOPY_(3, x, -1, r, 1);
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(r[1], 2);
  EXPECT_EQ(r[2], 1);
}

TEST(Kernels, AxpyDotScalFollowTheStridedElements) {
  double x[] = {1, 100, 2, 100, 3};  // stride 2 picks 1, 2, 3
  double y[] = {10, 20, 30};
  DAXPY_(3, 2.0, x, 2, y, 1);
  EXPECT_EQ(y[0], 12);
  EXPECT_EQ(y[1], 24);
  EXPECT_EQ(y[2], 36);
  EXPECT_EQ(DDOT_(3, x, 2, y, 1), 12 + 48 + 108);
  EXPECT_EQ(DDOT_(3, x, 2, y, -1), 36 + 48 + 36);
  EXPECT_EQ(DDOT_(0, x, 1, y, 1), 0.0);
  DSCAL_(3, -0.5, x, 2);
  EXPECT_EQ(x[0], -0.5);
  EXPECT_EQ(x[1], 100);
  EXPECT_EQ(x[4], -1.5);
  // a = 0 leaves y alone even when x holds a NaN.
  double nan_x[] = {std::numeric_limits<double>::quiet_NaN()};
  DAXPY_(1, 0.0, nan_x, 1, y, 1);
  EXPECT_EQ(y[0], 12);
}

TEST(Kernels, Nrm2IsAccurateAcrossTheWholeRange) {
  struct Case {
    const char* what;
    std::vector<double> x;
    int inc;
  };
  const double big = 1e200, tiny = 1e-200;
  const std::vector<Case> cases = {
      {"3-4-5", {3, 4}, 1},
      {"near overflow", {big, -big, big}, 1},
      {"near underflow", {tiny, 2 * tiny, -tiny}, 1},
      {"leading zeros then small", {0, 0, 5e-12, -3e-12}, 1},
      {"small then medium", {1e-300, 3e-12, 1.0, -2.0}, 1},
      {"medium then huge then medium", {1.0, 2e150, 3.0, 5e160, 1e-5}, 1},
      {"small then huge", {1e-30, 4e-12, 1e300, 1e299}, 1},
      {"stride 2 skips the gaps", {3, 1e300, 0, 1e300, 4}, 2},
      {"all zeros", {0, 0, 0}, 1},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>((c.x.size() + c.inc - 1) / c.inc);
    const double got = DNRM2_(n, c.x.data(), c.inc);
    EXPECT_TRUE(std::isfinite(got)) << c.what;
    EXPECT_TRUE(Close(got, ReferenceNorm(c.x, c.inc), 4e-16)) << c.what;
  }
  EXPECT_EQ(DNRM2_(2, std::vector<double>{3, 4}.data(), 1), 5.0);
  const double x[] = {1, 2};
  EXPECT_EQ(DNRM2_(0, x, 1), 0.0);
  EXPECT_EQ(DNRM2_(-3, x, 1), 0.0);
}

TEST(Kernels, SrotgBuildsTheRotationThatZeroesB) {
  struct Case {
    double a, b;
    double r, cs, sn, z;  // expected a (= r) and b (= z) on return
  };
  const Case cases[] = {
      {4, 3, 5, 0.8, 0.6, 0.6},               // |a| > |b|: r takes a's sign, z = sn
      {-4, 3, -5, 0.8, -0.6, -0.6},
      {3, 4, 5, 0.6, 0.8, 1 / 0.6},           // |b| >= |a|: r takes b's sign, z = 1/cs
      {3, -4, -5, -0.6, 0.8, 1 / -0.6},
      {0, 2, 2, 0, 1, 1},                     // cs = 0: z = sn = 1
      {0, 0, 0, 1, 0, 0},                     // nothing to rotate
      {1e300, 1e300, std::sqrt(2.0) * 1e300, std::sqrt(0.5), std::sqrt(0.5), std::sqrt(2.0)},
  };
  for (const auto& c : cases) {
    double a = c.a, b = c.b, cs = -9, sn = -9;
    DSROTG(a, b, cs, sn);
    SCOPED_TRACE(::testing::Message() << "a=" << c.a << " b=" << c.b);
    EXPECT_TRUE(Close(a, c.r, 1e-15));
    EXPECT_TRUE(Close(cs, c.cs, 1e-15, 1e-300));
    EXPECT_TRUE(Close(sn, c.sn, 1e-15, 1e-300));
    EXPECT_TRUE(Close(b, c.z, 1e-15, 1e-300));
    // Applying the rotation to (a, b) gives (r, 0).
    double x = c.a, y = c.b;
    DSROT(1, &x, 1, &y, 1, cs, sn);
    EXPECT_TRUE(Close(x, c.r, 1e-15));
    EXPECT_TRUE(Close(y, 0.0, 0.0, 1e-15 * std::fabs(c.r)));
  }
}

TEST(Kernels, SrotRotatesStridedPairsAndKeepsTheirNorms) {
  const double cs = 0.6, sn = 0.8;
  double x[] = {1, -1, 2, -1, 3};  // stride 2: 1, 2, 3
  double y[] = {4, 5, 6};          // stride -1: 6, 5, 4 pair with x's 1, 2, 3
  DSROT(3, x, 2, y, -1, cs, sn);
  const double px[] = {1, 2, 3}, py[] = {6, 5, 4};
  for (int k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(x[2 * k], cs * px[k] + sn * py[k]);
    EXPECT_DOUBLE_EQ(y[2 - k], cs * py[k] - sn * px[k]);
    EXPECT_DOUBLE_EQ(std::hypot(x[2 * k], y[2 - k]), std::hypot(px[k], py[k]));
  }
  EXPECT_EQ(x[1], -1);  // gaps untouched
  EXPECT_EQ(x[3], -1);
}

TEST(Kernels, Nrm1IsTheScaledNormOfASubrange) {
  struct Case {
    std::vector<double> x;
    int i, j;
    double want;
  };
  const std::vector<Case> cases = {
      {{9, 3, 4, 9}, 2, 3, 5.0},                      // sub-range only
      {{3e200, -4e200}, 1, 2, 5e200},                 // no overflow
      {{3e-200, 4e-200}, 1, 2, 5e-200},               // no underflow
      {{0, 0, 0}, 1, 3, 0.0},
      {{1.0, 1e-17}, 1, 2, 1.0},                      // 1 + t == 1: dropped
      {{-2.0}, 1, 1, 2.0},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Close(DNRM1(static_cast<int>(c.x.size()), c.x.data(), c.i, c.j), c.want, 4e-16));
  }
}

// ---------------------------------------------------------------- LDL

namespace {

// Dense matrix L*D*L' from a packed factor of n variables.
std::vector<double> Expand(int n, const std::vector<double>& a) {
  std::vector<double> L(n * n, 0.0), D(n), B(n * n, 0.0);
  int pos = 0;
  for (int i = 0; i < n; ++i) {
    D[i] = a[pos];
    L[i + i * n] = 1.0;
    for (int j = i + 1; j < n; ++j) L[j + i * n] = a[pos + (j - i)];
    pos += n - i;
  }
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      for (int k = 0; k < n; ++k) B[r + c * n] += L[r + k * n] * D[k] * L[c + k * n];
  return B;
}

std::vector<double> Diagonal(int n, const std::vector<double>& a) {
  std::vector<double> D;
  for (int i = 0, pos = 0; i < n; pos += n - i, ++i) D.push_back(a[pos]);
  return D;
}

}  // namespace

TEST(Ldl, IdentityExamples) {
  struct Case {
    double sigma;
    double d1, d2;
  };
  const Case cases[] = {{1.0, 2.0, 1.0}, {-0.5, 0.5, 1.0}, {0.0, 1.0, 1.0}};
  for (const auto& c : cases) {
    std::vector<double> a = {1.0, 0.0, 1.0};
    double z[] = {1.0, 0.0}, w[2] = {};
    LDL(2, a.data(), z, c.sigma, w);
    EXPECT_DOUBLE_EQ(a[0], c.d1) << c.sigma;
    EXPECT_EQ(a[1], 0.0) << c.sigma;
    EXPECT_DOUBLE_EQ(a[2], c.d2) << c.sigma;
  }
}

TEST(Ldl, ZeroSigmaChangesNothing) {
  std::vector<double> a = {2.0, 0.3, -0.7, 5.0, 0.1, 3.0};
  const std::vector<double> before = a;
  double z[] = {1, 2, 3}, w[] = {-1, -1, -1};
  LDL(3, a.data(), z, 0.0, w);
  EXPECT_EQ(a, before);
  EXPECT_EQ(z[2], 3);
  EXPECT_EQ(w[0], -1);
}

// The updated factor reproduces L*D*L' + sigma*z*z' for positive updates
// (both column-update forms: a large sigma makes D grow by more than 4) and
// for negative updates that keep the matrix positive definite.
TEST(Ldl, UpdateMatchesTheDenseRankOneModification) {
  const int n = 4;
  const std::vector<double> a0 = {2.0, 0.5, -0.25, 0.75,  // column 1
                                  3.0, 0.2, -0.4,         // column 2
                                  1.5, 0.6,               // column 3
                                  4.0};
  const std::vector<double> z0 = {0.3, -0.2, 0.5, 0.1};
  for (double sigma : {1.0, 100.0, 1e4, -0.5, -2.0}) {
    std::vector<double> a = a0, z = z0, w(n);
    std::vector<double> want = Expand(n, a0);
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) want[r + c * n] += sigma * z0[r] * z0[c];
    LDL(n, a.data(), z.data(), sigma, w.data());
    const std::vector<double> got = Expand(n, a);
    for (int k = 0; k < n * n; ++k) {
      EXPECT_TRUE(Close(got[k], want[k], 1e-13, 1e-13 * std::fabs(sigma))) << "sigma " << sigma
                                                                           << " element " << k;
    }
    for (double d : Diagonal(n, a)) EXPECT_GT(d, 0.0) << sigma;
  }
}

// A negative update that would make the matrix singular or indefinite is
// damped: every D stays positive.
TEST(Ldl, NegativeUpdatePastDefinitenessKeepsDPositive) {
  for (double sigma : {-1.0, -3.0}) {
    std::vector<double> a = {1.0, 0.0, 1.0};
    double z[] = {1.0, 0.0}, w[2];
    LDL(2, a.data(), z, sigma, w);
    EXPECT_GT(a[0], 0.0) << sigma;
    EXPECT_LT(a[0], 1e-12) << sigma;
    EXPECT_DOUBLE_EQ(a[2], 1.0) << sigma;
  }
}

// ---------------------------------------------------------------- LINMIN

namespace {

struct SearchResult {
  double x;
  int calls;
  std::vector<double> xs, fs;
  LinminState st;
};

template <class F>
SearchResult RunSearch(F f, double ax, double bx, double tol) {
  SearchResult r{};
  int state = 0;
  double fval = 0.0;
  for (r.calls = 1; r.calls < 200; ++r.calls) {
    const double x = LINMIN(state, ax, bx, fval, tol, r.st);
    if (state == 3) {
      r.x = x;
      return r;
    }
    fval = f(x);
    r.xs.push_back(x);
    r.fs.push_back(fval);
  }
  r.x = std::numeric_limits<double>::quiet_NaN();
  return r;
}

}  // namespace

TEST(Linmin, FirstAbscissaIsTheGoldenSectionPoint) {
  LinminState st;
  int state = 0;
  const double x = LINMIN(state, 0.1, 1.0, 12345.0, 1e-8, st);
  EXPECT_EQ(state, 1);
  EXPECT_DOUBLE_EQ(x, 0.1 + 0.381966011 * 0.9);
  // Any state other than 1 and 2 starts afresh.
  state = 3;
  EXPECT_EQ(LINMIN(state, 0.1, 1.0, 0.0, 1e-8, st), x);
  EXPECT_EQ(state, 1);
}

TEST(Linmin, FindsTheMinimumAndReturnsTheBestEvaluatedPoint) {
  struct Case {
    const char* what;
    double (*f)(double);
    double xmin;
  };
  const Case cases[] = {
      {"parabola", [](double x) { return (x - 0.3) * (x - 0.3); }, 0.3},
      {"kink", [](double x) { return std::fabs(x - 0.55) + 2.0; }, 0.55},
      {"quartic", [](double x) { return std::pow(x - 0.5, 4) + 0.1 * x; }, 0.5 - std::cbrt(0.025)},
      {"decreasing to the right end", [](double x) { return -x; }, 1.0},
      {"increasing from the left end", [](double x) { return std::exp(x); }, 0.1},
  };
  const double tol = 1e-8;
  for (const auto& c : cases) {
    const double xmin = c.xmin;
    const SearchResult r = RunSearch(c.f, 0.1, 1.0, tol);
    ASSERT_FALSE(std::isnan(r.x)) << c.what << ": no convergence";
    EXPECT_NEAR(r.x, xmin, 1e-6) << c.what;
    // The result is an evaluated point of least value, inside the final
    // interval, and that interval is within a few tolerances.
    double fbest = r.fs[0];
    for (double fv : r.fs) fbest = std::fmin(fbest, fv);
    bool evaluated = false;
    for (std::size_t k = 0; k < r.xs.size(); ++k) evaluated |= (r.xs[k] == r.x && r.fs[k] == fbest);
    EXPECT_TRUE(evaluated) << c.what;
    EXPECT_LE(r.st.a, r.x) << c.what;
    EXPECT_LE(r.x, r.st.b) << c.what;
    EXPECT_LE(r.st.b - r.st.a, 2.0 * r.st.tol2) << c.what;
  }
}

// The search state lives in the caller's object: two searches interleaved
// call by call give exactly what each gives alone.
TEST(Linmin, InterleavedSearchesDoNotInterfere) {
  auto f1 = [](double x) { return (x - 0.3) * (x - 0.3); };
  auto f2 = [](double x) { return std::fabs(x - 0.9); };
  const SearchResult alone1 = RunSearch(f1, 0.1, 1.0, 1e-6);
  const SearchResult alone2 = RunSearch(f2, 0.1, 1.0, 1e-6);

  LinminState s1, s2;
  int st1 = 0, st2 = 0;
  double v1 = 0, v2 = 0;
  std::vector<double> xs1, xs2;
  for (int k = 0; k < 200 && (st1 != 3 || st2 != 3); ++k) {
    if (st1 != 3) {
      const double x = LINMIN(st1, 0.1, 1.0, v1, 1e-6, s1);
      if (st1 != 3) {
        v1 = f1(x);
        xs1.push_back(x);
      }
    }
    if (st2 != 3) {
      const double x = LINMIN(st2, 0.1, 1.0, v2, 1e-6, s2);
      if (st2 != 3) {
        v2 = f2(x);
        xs2.push_back(x);
      }
    }
  }
  EXPECT_EQ(xs1, alone1.xs);
  EXPECT_EQ(xs2, alone2.xs);
  EXPECT_EQ(s1.x, alone1.x);
  EXPECT_EQ(s2.x, alone2.x);
}
