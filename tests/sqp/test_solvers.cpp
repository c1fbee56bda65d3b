// Householder transformation, non-negative least squares, least distance
// and rank-deficient least squares.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "sqp/hfti.h"
#include "sqp/householder.h"
#include "sqp/ldp.h"
#include "sqp/nnls.h"

using namespace vrfb::sqp;

namespace {

// Column-major dense matrix for building problems and checking answers.
struct Dense {
  int m = 0, n = 0;
  std::vector<double> v;
  Dense(int rows, int cols) : m(rows), n(cols), v(static_cast<std::size_t>(rows) * cols, 0.0) {}
  Dense(int rows, int cols, std::initializer_list<double> row_major) : Dense(rows, cols) {
    auto it = row_major.begin();
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) (*this)(i, j) = *it++;
  }
  double& operator()(int i, int j) { return v[i + static_cast<std::size_t>(j) * m]; }
  double operator()(int i, int j) const { return v[i + static_cast<std::size_t>(j) * m]; }
};

std::vector<double> Mul(const Dense& a, const std::vector<double>& x) {
  std::vector<double> y(a.m, 0.0);
  for (int j = 0; j < a.n; ++j)
    for (int i = 0; i < a.m; ++i) y[i] += a(i, j) * x[j];
  return y;
}

std::vector<double> MulT(const Dense& a, const std::vector<double>& y) {
  std::vector<double> x(a.n, 0.0);
  for (int j = 0; j < a.n; ++j)
    for (int i = 0; i < a.m; ++i) x[j] += a(i, j) * y[i];
  return x;
}

double Norm(const std::vector<double>& x) {
  double s = 0.0;
  for (double v : x) s += v * v;
  return std::sqrt(s);
}

std::vector<double> Sub(std::vector<double> a, const std::vector<double>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] -= b[i];
  return a;
}

Dense Random(int m, int n, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Dense a(m, n);
  for (double& x : a.v) x = u(gen);
  return a;
}

std::vector<double> RandomVec(int n, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x(n);
  for (double& v : x) v = u(gen);
  return x;
}

}  // namespace

// ---------------------------------------------------------------- H12

TEST(H12, OutOfRangeIndicesOrAZeroPivotVectorChangeNothing) {
  struct Case {
    int mode, p, l1, m;
    std::vector<double> u;
  };
  const std::vector<Case> cases = {
      {1, 2, 2, 4, {1, 2, 3, 4}},  // p >= l1
      {1, 3, 2, 4, {1, 2, 3, 4}},
      {1, 1, 5, 4, {1, 2, 3, 4}},  // l1 > m
      {1, 0, 2, 4, {1, 2, 3, 4}},  // p = 0
      {2, 2, 2, 4, {1, 2, 3, 4}},
      {1, 1, 2, 4, {0, 0, 0, 0}},  // nothing to reflect
      {2, 1, 2, 4, {0, 2, 3, 4}},  // mode 2 with u(p) = 0
  };
  for (const auto& c : cases) {
    std::vector<double> u = c.u, v = {5, 6, 7, 8};
    double up = -3.0;
    H12(c.mode, c.p, c.l1, c.m, u.data(), 1, up, v.data(), 1, 4, 1);
    EXPECT_EQ(u, c.u) << "mode " << c.mode << " p " << c.p << " l1 " << c.l1;
    EXPECT_EQ(v, (std::vector<double>{5, 6, 7, 8}));
    EXPECT_EQ(up, -3.0);
  }
}

// The transformation built from u maps u to (-sign(u(p))*||u||) e_p over the
// components p, l1..m, leaves p+1..l1-1 alone, preserves lengths, and is its
// own inverse; mode 2 applies exactly the transformation mode 1 built.
TEST(H12, BuildsAReflectionThatZeroesTheTailAndAppliesIt) {
  const std::vector<double> u0 = {3, 1, 0, 4, 12};  // p = 1, l1 = 3: component 2 is outside
  const std::vector<double> y0 = {0.5, -2, 1.5, 0.25, -1};
  for (double sign : {1.0, -1.0}) {
    std::vector<double> u = u0;
    u[0] *= sign;
    // Two vectors, 5 apart: a copy of u and y.
    std::vector<double> v(10);
    for (int i = 0; i < 5; ++i) {
      v[i] = u[i];
      v[5 + i] = y0[i];
    }
    double up = 0.0;
    H12(1, 1, 3, 5, u.data(), 1, up, v.data(), 1, 5, 2);
    EXPECT_DOUBLE_EQ(u[0], -sign * 13.0);  // sqrt(9 + 16 + 144)
    EXPECT_DOUBLE_EQ(v[0], -sign * 13.0);
    EXPECT_EQ(v[1], 1.0);
    for (int i = 2; i < 5; ++i) EXPECT_NEAR(v[i], 0.0, 1e-15);

    // y: component 2 kept, length over {1, 3, 4, 5} kept.
    auto partial_norm = [](const double* x) {
      return std::sqrt(x[0] * x[0] + x[2] * x[2] + x[3] * x[3] + x[4] * x[4]);
    };
    EXPECT_EQ(v[6], y0[1]);
    EXPECT_NEAR(partial_norm(v.data() + 5), partial_norm(y0.data()), 1e-15);

    // Applying it once more (mode 2) gives y back.
    H12(2, 1, 3, 5, u.data(), 1, up, v.data() + 5, 1, 5, 1);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(v[5 + i], y0[i], 1e-15);
  }
}

// The pivot vector taken along a row of a matrix (stride = leading
// dimension) and applied to the other rows gives what contiguous copies give.
TEST(H12, StridedRowsMatchContiguousVectors) {
  const int ld = 4;  // 3 x 5 matrix with one spare row
  std::vector<double> a(ld * 5);
  std::mt19937 gen(7);
  for (double& x : a) x = std::uniform_real_distribution<double>(-1, 1)(gen);
  auto row = [&](int i) {
    std::vector<double> r(5);
    for (int j = 0; j < 5; ++j) r[j] = a[i + j * ld];
    return r;
  };
  std::vector<double> u = row(0), v = row(1);
  const std::vector<double> w = row(2);
  v.insert(v.end(), w.begin(), w.end());
  double up_c = 0.0, up_s = 0.0;
  H12(1, 2, 3, 5, u.data(), 1, up_c, v.data(), 1, 5, 2);
  // Strided: vectors are rows 2 and 3 (icv = 1), elements ld apart.
  H12(1, 2, 3, 5, a.data(), ld, up_s, a.data() + 1, ld, 1, 2);
  EXPECT_EQ(up_s, up_c);
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(a[0 + j * ld], u[j]);
    EXPECT_EQ(a[1 + j * ld], v[j]);
    EXPECT_EQ(a[2 + j * ld], v[5 + j]);
  }
}

// ---------------------------------------------------------------- NNLS

TEST(Nnls, EmptyDimensionsGiveMode2) {
  double a[4] = {1, 2, 3, 4}, b[2] = {1, 1}, x[2], w[2], z[2], rnorm = -1;
  int index[2], mode = 0;
  NNLS(a, 2, 0, 2, b, x, rnorm, w, z, index, mode);
  EXPECT_EQ(mode, 2);
  NNLS(a, 2, 2, 0, b, x, rnorm, w, z, index, mode);
  EXPECT_EQ(mode, 2);
}

TEST(Nnls, NonPositiveDualsAtTheStartGiveZero) {
  Dense a(3, 2, {1, 0,  //
                 0, 1,  //
                 1, 1});
  std::vector<double> b = {-1, -2, -3};
  std::vector<double> x(2, 9.0), w(2), z(3);
  int index[2], mode = 0;
  double rnorm = 0;
  NNLS(a.v.data(), 3, 3, 2, b.data(), x.data(), rnorm, w.data(), z.data(), index, mode);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_DOUBLE_EQ(rnorm, std::sqrt(14.0));
  EXPECT_DOUBLE_EQ(w[0], -4.0);  // A'b
  EXPECT_DOUBLE_EQ(w[1], -5.0);
}

// Unconstrained solution (2, -1); with x2 held at 0 the best x1 is 1.5.
TEST(Nnls, HandSolvedProblemWithOneActiveBound) {
  Dense a(3, 2, {1, 0,  //
                 0, 1,  //
                 1, 1});
  std::vector<double> b = {2, -1, 1};
  std::vector<double> x(2), w(2), z(3);
  int index[2], mode = 0;
  double rnorm = 0;
  NNLS(a.v.data(), 3, 3, 2, b.data(), x.data(), rnorm, w.data(), z.data(), index, mode);
  EXPECT_EQ(mode, 1);
  EXPECT_NEAR(x[0], 1.5, 1e-15);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_NEAR(rnorm, std::sqrt(1.5), 1e-15);
  EXPECT_EQ(index[0], 1);  // the passive set
}

// Random problems, over- and under-determined, checked against the
// optimality conditions with the original data: x >= 0, the gradient
// A'(b - A x) vanishes on the positive components and is <= 0 on the zero
// ones, and rnorm is the residual. Several of these make variables leave
// the passive set again.
TEST(Nnls, RandomProblemsSatisfyTheOptimalityConditions) {
  struct Shape {
    int m, n;
  };
  const Shape shapes[] = {{6, 4}, {8, 8}, {10, 6}, {3, 7}, {12, 10}, {5, 1}};
  std::mt19937 gen(2024);
  for (const auto& s : shapes) {
    for (int trial = 0; trial < 20; ++trial) {
      const Dense a0 = Random(s.m, s.n, gen);
      const std::vector<double> b0 = RandomVec(s.m, gen);
      Dense a = a0;
      std::vector<double> b = b0, x(s.n), w(s.n), z(s.m);
      std::vector<int> index(s.n);
      int mode = 0;
      double rnorm = 0;
      NNLS(a.v.data(), s.m, s.m, s.n, b.data(), x.data(), rnorm, w.data(), z.data(),
           index.data(), mode);
      SCOPED_TRACE(::testing::Message() << s.m << "x" << s.n << " trial " << trial);
      ASSERT_EQ(mode, 1);
      const std::vector<double> r = Sub(b0, Mul(a0, x));
      const std::vector<double> grad = MulT(a0, r);
      for (int j = 0; j < s.n; ++j) {
        EXPECT_GE(x[j], 0.0);
        if (x[j] > 0.0) {
          EXPECT_NEAR(grad[j], 0.0, 1e-12);
        } else {
          EXPECT_LE(grad[j], 1e-12);
        }
      }
      EXPECT_NEAR(rnorm, Norm(r), 1e-12);
    }
  }
}

// ---------------------------------------------------------------- LDP

namespace {

struct LdpRun {
  std::vector<double> x, w;
  double xnorm = -1;
  int mode = 0;
};

LdpRun RunLdp(const Dense& g, const std::vector<double>& h) {
  const int m = g.m, n = g.n;
  LdpRun r;
  r.x.assign(n > 0 ? n : 1, 7.0);
  r.w.assign((m + 2) * (n + 1) + 2 * m + 1, 0.0);
  std::vector<int> index(m > 0 ? m : 1);
  LDP(g.v.data(), m > 0 ? m : 1, m, n, h.data(), r.x.data(), r.xnorm, r.w.data(), index.data(),
      r.mode);
  return r;
}

}  // namespace

TEST(Ldp, DegenerateDimensions) {
  const LdpRun none = RunLdp(Dense(0, 2), {0.0});
  EXPECT_EQ(none.mode, 1);
  EXPECT_EQ(none.x, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(none.xnorm, 0.0);
  EXPECT_EQ(RunLdp(Dense(1, 0), {1.0}).mode, 2);
}

TEST(Ldp, SmallProblemsWithKnownSolutions) {
  struct Case {
    const char* what;
    Dense g;
    std::vector<double> h;
    int mode;
    std::vector<double> x, mult;
  };
  const std::vector<Case> cases = {
      {"x1 >= 1", Dense(1, 2, {1, 0}), {1}, 1, {1, 0}, {1}},
      {"x1 + x2 >= 2, x1 - x2 >= 0", Dense(2, 2, {1, 1, 1, -1}), {2, 0}, 1, {1, 1}, {1, 0}},
      {"satisfied at the origin", Dense(2, 2, {1, 0, 0, 1}), {-1, -2}, 1, {0, 0}, {0, 0}},
      {"x1 >= 1 and -x1 >= 0", Dense(2, 2, {1, 0, -1, 0}), {1, 0}, 4, {}, {}},
  };
  for (const auto& c : cases) {
    const Dense g_before = c.g;
    const std::vector<double> h = c.h;
    const LdpRun r = RunLdp(c.g, h);
    EXPECT_EQ(r.mode, c.mode) << c.what;
    EXPECT_EQ(h, c.h) << c.what;  // inputs unchanged
    EXPECT_EQ(c.g.v, g_before.v) << c.what;
    if (c.mode != 1) continue;
    for (std::size_t i = 0; i < c.x.size(); ++i) EXPECT_NEAR(r.x[i], c.x[i], 1e-14) << c.what;
    for (std::size_t i = 0; i < c.mult.size(); ++i)
      EXPECT_NEAR(r.w[i], c.mult[i], 1e-14) << c.what;
    EXPECT_NEAR(r.xnorm, Norm(c.x), 1e-14) << c.what;
  }
}

// Feasible random problems: x = G'lambda with lambda >= 0, G x >= h, and
// complementarity, which characterise the least-distance solution.
TEST(Ldp, RandomFeasibleProblemsSatisfyTheOptimalityConditions) {
  struct Shape {
    int m, n;
  };
  const Shape shapes[] = {{3, 2}, {6, 3}, {10, 5}, {4, 6}};
  std::mt19937 gen(99);
  for (const auto& s : shapes) {
    for (int trial = 0; trial < 20; ++trial) {
      const Dense g = Random(s.m, s.n, gen);
      // h = G*x0 - slack with a random point x0: feasible by construction.
      const std::vector<double> gx0 = Mul(g, RandomVec(s.n, gen));
      std::vector<double> h(s.m);
      for (int i = 0; i < s.m; ++i) h[i] = gx0[i] - 0.5 * (1.0 + RandomVec(1, gen)[0]);
      const LdpRun r = RunLdp(g, h);
      SCOPED_TRACE(::testing::Message() << s.m << "x" << s.n << " trial " << trial);
      ASSERT_EQ(r.mode, 1);
      const std::vector<double> lambda(r.w.begin(), r.w.begin() + s.m);
      const std::vector<double> gtl = MulT(g, lambda);
      const std::vector<double> gx = Mul(g, r.x);
      for (int j = 0; j < s.n; ++j) EXPECT_NEAR(r.x[j], gtl[j], 1e-12);
      for (int i = 0; i < s.m; ++i) {
        EXPECT_GE(lambda[i], 0.0);
        EXPECT_GE(gx[i] - h[i], -1e-12);
        EXPECT_NEAR(lambda[i] * (gx[i] - h[i]), 0.0, 1e-12);
      }
      EXPECT_NEAR(r.xnorm, Norm(r.x), 1e-14);
    }
  }
}

// ---------------------------------------------------------------- HFTI

namespace {

struct HftiRun {
  Dense x;  // n x nb solution
  std::vector<double> rnorm;
  int krank = -1;
  HftiRun(int n, int nb) : x(n, nb) {}
};

// Runs HFTI on copies, with a right-side leading dimension larger than
// needed to show that it is honoured.
HftiRun RunHfti(const Dense& a0, const Dense& b0, double tau) {
  const int m = a0.m, n = a0.n, nb = b0.n;
  const int mdb = std::max(m, n) + 2;
  Dense a = a0;
  std::vector<double> b(static_cast<std::size_t>(mdb) * nb, -99.0);
  for (int j = 0; j < nb; ++j)
    for (int i = 0; i < m; ++i) b[i + j * mdb] = b0(i, j);
  std::vector<double> h(n), g(n);
  std::vector<int> ip(n);
  HftiRun r(n, nb);
  r.rnorm.assign(nb, -1.0);
  HFTI(a.v.data(), std::max(m, 1), m, n, b.data(), mdb, nb, tau, r.krank, r.rnorm.data(),
       h.data(), g.data(), ip.data());
  for (int j = 0; j < nb; ++j)
    for (int i = 0; i < n; ++i) r.x(i, j) = b[i + j * mdb];
  return r;
}

std::vector<double> Column(const Dense& a, int j) {
  return std::vector<double>(a.v.begin() + j * a.m, a.v.begin() + (j + 1) * a.m);
}

std::vector<double> Cross(const std::vector<double>& p, const std::vector<double>& q) {
  return {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
}

}  // namespace

TEST(Hfti, ZeroColumnsOrEmptyDimensionsGiveRankZeroAndAZeroSolution) {
  const Dense b(3, 2, {1, 4,  //
                       2, 5,  //
                       2, 6});
  const HftiRun r = RunHfti(Dense(3, 2), b, 1e-8);
  EXPECT_EQ(r.krank, 0);
  for (double v : r.x.v) EXPECT_EQ(v, 0.0);
  EXPECT_DOUBLE_EQ(r.rnorm[0], 3.0);
  EXPECT_DOUBLE_EQ(r.rnorm[1], std::sqrt(77.0));

  double a[1] = {1}, bb[1] = {1}, rn[1] = {-1}, h[1], g[1];
  int ip[1], krank = -1;
  HFTI(a, 1, 0, 1, bb, 1, 1, 1e-8, krank, rn, h, g, ip);
  EXPECT_EQ(krank, 0);
}

// Known answers: A = [e1, e2, e1 + e2] (rank 2, 4 x 3) with b = (1, 2, 3, 0):
// every least-squares solution has x1 + x3 = 1, x2 + x3 = 2; the shortest
// is (0, 1, 1), the residual is 3. The second right side lies in the range.
TEST(Hfti, RankDeficientProblemGivesTheMinimumNormSolution) {
  const Dense a(4, 3, {1, 0, 1,  //
                       0, 1, 1,  //
                       0, 0, 0,  //
                       0, 0, 0});
  const Dense b(4, 2, {1, 1,  //
                       2, 1,  //
                       3, 0,  //
                       0, 0});
  const HftiRun r = RunHfti(a, b, 1e-10);
  EXPECT_EQ(r.krank, 2);
  const double want[2][3] = {{0, 1, 1}, {1.0 / 3, 1.0 / 3, 2.0 / 3}};
  for (int jb = 0; jb < 2; ++jb)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.x(i, jb), want[jb][i], 1e-15) << jb << " " << i;
  EXPECT_NEAR(r.rnorm[0], 3.0, 1e-15);
  EXPECT_NEAR(r.rnorm[1], 0.0, 1e-15);
}

// Random problems of full and deficient rank, over- and under-determined:
// the normal equations A'(A x - b) = 0 hold, rnorm is the residual, and
// for deficient rank the solution is orthogonal to the null space.
TEST(Hfti, RandomProblemsGiveLeastSquaresSolutionsOfMinimalLength) {
  struct Case {
    const char* what;
    int m, n, rank;  // rank < min(m, n): A = U*V with inner dimension rank
  };
  const Case cases[] = {
      {"full rank, tall", 7, 4, 4},
      {"full rank, square", 5, 5, 5},
      {"rank 2 of 3 columns", 6, 3, 2},
      {"wide 2 x 3", 2, 3, 2},
      {"rank 2 of 3, 3 x 3", 3, 3, 2},
  };
  std::mt19937 gen(5);
  for (const auto& c : cases) {
    for (int trial = 0; trial < 10; ++trial) {
      Dense a(c.m, c.n);
      Dense v(c.rank, c.n);
      if (c.rank < std::min(c.m, c.n)) {
        const Dense u = Random(c.m, c.rank, gen);
        v = Random(c.rank, c.n, gen);
        for (int i = 0; i < c.m; ++i)
          for (int j = 0; j < c.n; ++j)
            for (int k = 0; k < c.rank; ++k) a(i, j) += u(i, k) * v(k, j);
      } else {
        a = Random(c.m, c.n, gen);
        // Spread the column norms so that pivoting reorders the columns.
        for (int j = 0; j < c.n; ++j)
          for (int i = 0; i < c.m; ++i) a(i, j) *= std::pow(4.0, j);
      }
      Dense b = Random(c.m, 2, gen);
      const HftiRun r = RunHfti(a, b, 1e-10);
      SCOPED_TRACE(::testing::Message() << c.what << " trial " << trial);
      EXPECT_EQ(r.krank, c.rank);
      for (int jb = 0; jb < 2; ++jb) {
        const std::vector<double> x = Column(r.x, jb);
        const std::vector<double> res = Sub(Mul(a, x), Column(b, jb));
        for (double gj : MulT(a, res)) EXPECT_NEAR(gj, 0.0, 1e-11);
        EXPECT_NEAR(r.rnorm[jb], Norm(res), 1e-12);
        if (c.n == 3 && c.rank == 2) {
          // Null space of A: orthogonal to the two rows of V (or of A itself
          // when A is 2 x 3).
          const Dense& rows = (c.m == 2) ? a : v;
          std::vector<double> r0(3), r1(3);
          for (int j = 0; j < 3; ++j) {
            r0[j] = rows(0, j);
            r1[j] = rows(1, j);
          }
          const std::vector<double> nul = Cross(r0, r1);
          const double dot = nul[0] * x[0] + nul[1] * x[1] + nul[2] * x[2];
          EXPECT_NEAR(dot / Norm(nul), 0.0, 1e-12);
        }
      }
    }
  }
}
