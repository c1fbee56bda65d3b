#include "linalg/lu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/capture.h"

namespace {

using vrfb::DGBFA;
using vrfb::DGBSL;
using vrfb::DGEFA;
using vrfb::DGESL;
using vrfb::test::captureStdout;

// Column-major dense matrix with leading dimension ld (rows past n are
// padding), filled from rows given in reading order.
struct Dense {
  int n, ld;
  std::vector<double> a;
  Dense(int n_, int ld_) : n(n_), ld(ld_), a(static_cast<std::size_t>(ld_) * n_, 0.0) {}
  double& operator()(int i, int j) { return a[(i - 1) + (j - 1) * ld]; }
  double operator()(int i, int j) const { return a[(i - 1) + (j - 1) * ld]; }
  static Dense fromRows(const std::vector<std::vector<double>>& rows) {
    Dense m(static_cast<int>(rows.size()), static_cast<int>(rows.size()));
    for (int i = 1; i <= m.n; ++i)
      for (int j = 1; j <= m.n; ++j) m(i, j) = rows[i - 1][j - 1];
    return m;
  }
};

// Checks that op(A)*x reproduces b to rounding: |op(A)x - b| <= c*eps*(|op(A)||x| + |b|)
// componentwise, op(A) = A or its transpose.
void expectSolves(const Dense& A, const std::vector<double>& x, const std::vector<double>& b,
                  bool transposed) {
  const double eps = std::numeric_limits<double>::epsilon();
  for (int i = 1; i <= A.n; ++i) {
    double r = -b[i - 1], scale = std::fabs(b[i - 1]);
    for (int j = 1; j <= A.n; ++j) {
      const double aij = transposed ? A(j, i) : A(i, j);
      r += aij * x[j - 1];
      scale += std::fabs(aij * x[j - 1]);
    }
    EXPECT_LE(std::fabs(r), 64 * A.n * eps * scale) << "row " << i;
  }
}

std::vector<double> randomVector(int n, std::mt19937& gen) {
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> v(n);
  for (auto& x : v) x = d(gen);
  return v;
}

TEST(DenseLU, OneByOne) {
  struct Case {
    double a;
    int info;
  };
  for (Case c : {Case{4.0, 0}, Case{-0.5, 0}, Case{0.0, 1}}) {
    double a = c.a;
    int ipvt = -7, info = -7;
    captureStdout([&] { DGEFA(&a, 1, 1, &ipvt, info); });
    EXPECT_EQ(ipvt, 1);
    EXPECT_EQ(info, c.info);
    if (c.info == 0) {
      for (int job : {0, 1}) {
        double b = 3.0;
        DGESL(&a, 1, 1, &ipvt, &b, job);
        EXPECT_EQ(b, 3.0 / c.a);
      }
    }
  }
}

TEST(DenseLU, PivotTiesTakeTheSmallerRow) {
  struct Case {
    std::vector<std::vector<double>> rows;
    std::vector<int> ipvt;
  };
  const Case cases[] = {
      // Column 1: rows 1 and 2 tie.
      {{{-2.0, 1.0}, {2.0, 3.0}}, {1, 2}},
      // Column 1: rows 2 and 3 tie above row 1.
      {{{1.0, 0.0, 1.0}, {-4.0, 1.0, 0.0}, {4.0, 2.0, 1.0}}, {2, 3, 3}},
  };
  for (const Case& c : cases) {
    Dense A = Dense::fromRows(c.rows), F = A;
    std::vector<int> ipvt(A.n);
    int info = -1;
    DGEFA(F.a.data(), F.ld, F.n, ipvt.data(), info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(ipvt, c.ipvt);
    std::vector<double> b(A.n, 1.0), x = b;
    DGESL(F.a.data(), F.ld, F.n, ipvt.data(), x.data(), 0);
    expectSolves(A, x, b, false);
  }
}

// A = L*U with U(2,2) = U(4,4) = 0 and multipliers only in columns 1 and 3,
// all of magnitude below 1 and powers of two: elimination reproduces L and U
// exactly without interchanges, meets zero pivot columns at steps 2 and 4,
// leaves them alone, and ends with INFO = 4 (U(5,5) is not zero).
TEST(DenseLU, ZeroPivotsAtStepsTwoAndFour) {
  const int n = 5;
  const double U[5][5] = {{4, 1, 2, -1, 3},
                          {0, 0, 1, 2, -2},
                          {0, 0, 8, 1, 1},
                          {0, 0, 0, 0, 5},
                          {0, 0, 0, 0, 2}};
  double L[5][5] = {};
  for (int i = 0; i < n; ++i) L[i][i] = 1.0;
  L[1][0] = 0.5, L[2][0] = -0.25, L[3][0] = 0.75, L[4][0] = -0.5;
  L[3][2] = 0.5, L[4][2] = -0.125;

  Dense A(n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0.0;
      for (int k = 1; k <= n; ++k) s += L[i - 1][k - 1] * U[k - 1][j - 1];
      A(i, j) = s;
    }
  std::vector<int> ipvt(n);
  int info = -1;
  DGEFA(A.a.data(), A.ld, n, ipvt.data(), info);
  EXPECT_EQ(info, 4);
  EXPECT_EQ(ipvt, (std::vector<int>{1, 2, 3, 4, 5}));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      const double expected = i <= j ? U[i - 1][j - 1] : -L[i - 1][j - 1];
      EXPECT_EQ(A(i, j), expected) << "(" << i << ", " << j << ")";
    }
}

// DGEFA says whether the matrix was all zero and prints nothing: reporting
// it is the caller's business.
TEST(DenseLU, AllZeroMatrixIsReturnedNotPrinted) {
  struct Case {
    int n, ld;
    int row, col;  // one non-zero element, or row = 0 for none
    vrfb::LuMatrix found;
    int info;
  };
  using vrfb::LuMatrix;
  const Case cases[] = {
      {3, 3, 0, 0, LuMatrix::AllZero, 3},
      {1, 1, 0, 0, LuMatrix::AllZero, 1},
      // The test covers the whole leading-dimension height, padding rows too.
      {2, 3, 3, 2, LuMatrix::Ordinary, 2},
      {3, 3, 3, 1, LuMatrix::Ordinary, 3},
  };
  for (const Case& c : cases) {
    Dense A(c.n, c.ld);
    if (c.row > 0) A(c.row, c.col) = 1.0;
    std::vector<int> ipvt(c.n);
    int info = -1;
    LuMatrix found = LuMatrix::Ordinary;
    const std::string out =
        captureStdout([&] { found = DGEFA(A.a.data(), A.ld, A.n, ipvt.data(), info); });
    EXPECT_EQ(out, "") << "n = " << c.n << ", ld = " << c.ld;
    EXPECT_EQ(found, c.found) << "n = " << c.n << ", ld = " << c.ld;
    EXPECT_EQ(info, c.info);
  }
}

TEST(DenseLU, RandomSystemsBothOrientations) {
  std::mt19937 gen(12345);
  for (int n : {2, 3, 6, 11}) {
    Dense A(n, n + 2);  // padding rows below the matrix are ignored
    for (int j = 1; j <= n; ++j) {
      auto col = randomVector(n + 2, gen);
      for (int i = 1; i <= n + 2; ++i) A(i, j) = col[i - 1];
    }
    Dense F = A;
    std::vector<int> ipvt(n);
    int info = -1;
    DGEFA(F.a.data(), F.ld, n, ipvt.data(), info);
    ASSERT_EQ(info, 0);
    for (int k = 1; k <= n; ++k) {
      EXPECT_GE(ipvt[k - 1], k);
      EXPECT_LE(ipvt[k - 1], n);
    }
    for (int job : {0, 1}) {
      const std::vector<double> b = randomVector(n, gen);
      std::vector<double> x = b;
      DGESL(F.a.data(), F.ld, n, ipvt.data(), x.data(), job);
      expectSolves(A, x, b, job != 0);
    }
  }
}

// Band storage with leading dimension 2*ml + mu + 1; the fill-in rows start
// as NaN, since the factorisation must clear them itself.
struct Band {
  int n, ml, mu, ld, m;
  std::vector<double> abd;
  Band(int n_, int ml_, int mu_)
      : n(n_), ml(ml_), mu(mu_), ld(2 * ml_ + mu_ + 1), m(ml_ + mu_ + 1),
        abd(static_cast<std::size_t>(ld) * n_, std::numeric_limits<double>::quiet_NaN()) {}
  double& at(int i, int j) { return abd[(i - j + m - 1) + (j - 1) * ld]; }
  double stored(int r, int j) const { return abd[(r - 1) + (j - 1) * ld]; }
  bool inBand(int i, int j) const { return i - j <= ml && j - i <= mu; }
};

// Singular variants: a zero first column (zero pivot at step 1) or a zero
// last row (U(N, N) = 0).
enum class Zero { None, FirstColumn, LastRow };

// A random band matrix in band storage and the same matrix dense (zeros
// outside the band).
void randomBand(Band& B, Dense& A, std::mt19937& gen, Zero zero) {
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  // Unused corners of the band rows (outside the matrix) are zero, as a
  // caller would leave them.
  for (int j = 1; j <= B.n; ++j)
    for (int r = B.ml + 1; r <= B.ld; ++r) B.abd[(r - 1) + (j - 1) * B.ld] = 0.0;
  for (int j = 1; j <= B.n; ++j)
    for (int i = std::max(1, j - B.mu); i <= std::min(B.n, j + B.ml); ++i) {
      const bool zeroed = (zero == Zero::FirstColumn && j == 1) ||
                          (zero == Zero::LastRow && i == B.n);
      const double v = zeroed ? 0.0 : d(gen);
      B.at(i, j) = v;
      A(i, j) = v;
    }
}

// Band and dense elimination perform the same operations on the same
// elements in the same order (the dense one only adds exact zeros besides),
// so pivots, factors and solutions agree exactly.
TEST(BandLU, AgreesWithDenseElimination) {
  struct Case {
    int n, ml, mu;
    Zero zero;
    int info;
  };
  const Case cases[] = {{1, 0, 0, Zero::None, 0},        {7, 2, 1, Zero::None, 0},
                        {9, 1, 3, Zero::None, 0},        {6, 3, 0, Zero::None, 0},
                        {5, 0, 2, Zero::None, 0},        {3, 2, 2, Zero::None, 0},
                        {30, 3, 2, Zero::None, 0},       {8, 2, 2, Zero::FirstColumn, 1},
                        {8, 2, 1, Zero::LastRow, 8}};
  std::mt19937 gen(2024);
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + ", ml = " + std::to_string(c.ml) +
                 ", mu = " + std::to_string(c.mu));
    Band B(c.n, c.ml, c.mu);
    Dense A(c.n, c.n);
    randomBand(B, A, gen, c.zero);
    Dense F = A;
    std::vector<int> ipvtBand(c.n), ipvtDense(c.n);
    int infoBand = -1, infoDense = -1;
    DGBFA(B.abd.data(), B.ld, c.n, c.ml, c.mu, ipvtBand.data(), infoBand);
    captureStdout([&] { DGEFA(F.a.data(), F.ld, c.n, ipvtDense.data(), infoDense); });
    EXPECT_EQ(ipvtBand, ipvtDense);
    EXPECT_EQ(infoBand, infoDense);
    EXPECT_EQ(infoBand, c.info);

    // U in rows 1..m with upper bandwidth ml + mu, multipliers below.
    for (int j = 1; j <= c.n; ++j)
      for (int i = std::max(1, j - c.ml - c.mu); i <= std::min(c.n, j + c.ml); ++i)
        EXPECT_EQ(B.stored(i - j + B.m, j), F(i, j)) << "(" << i << ", " << j << ")";
    if (c.info != 0) continue;

    for (int job : {0, 1}) {
      const std::vector<double> b = randomVector(c.n, gen);
      std::vector<double> xBand = b, xDense = b;
      DGBSL(B.abd.data(), B.ld, c.n, c.ml, c.mu, ipvtBand.data(), xBand.data(), job);
      DGESL(F.a.data(), F.ld, c.n, ipvtDense.data(), xDense.data(), job);
      EXPECT_EQ(xBand, xDense) << "job = " << job;
      expectSolves(A, xBand, b, job != 0);
    }
  }
}

// With no lower diagonals there is nothing to pivot: IPVT(k) = k even when an
// element above the diagonal is far larger, and the solves are plain
// triangular ones.
TEST(BandLU, NoLowerDiagonals) {
  const int n = 4, ml = 0, mu = 1;
  Band B(n, ml, mu);
  Dense A(n, n);
  const double diag[] = {0.001, 2.0, -3.0, 0.5}, upper[] = {100.0, -50.0, 7.0};
  for (int k = 1; k <= n; ++k) {
    B.at(k, k) = A(k, k) = diag[k - 1];
    if (k < n) B.at(k, k + 1) = A(k, k + 1) = upper[k - 1];
  }
  B.abd[0] = 0.0;  // the unused corner above column 1
  std::vector<int> ipvt(n, -1);
  int info = -1;
  DGBFA(B.abd.data(), B.ld, n, ml, mu, ipvt.data(), info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(ipvt, (std::vector<int>{1, 2, 3, 4}));
  for (int job : {0, 1}) {
    const std::vector<double> b = {1.0, -2.0, 3.0, 4.0};
    std::vector<double> x = b;
    DGBSL(B.abd.data(), B.ld, n, ml, mu, ipvt.data(), x.data(), job);
    expectSolves(A, x, b, job != 0);
  }
}

}  // namespace
