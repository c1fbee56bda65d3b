// The iteration matrix, the Newton corrector and the BDF step, driven through
// hand-set work arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dae/bdf_step.h"
#include "dae/corrector.h"
#include "dae/iteration_matrix.h"
#include "dae/slots.h"
#include "dae/weights.h"
#include "support/capture.h"

using namespace vrfb::dae;

namespace {

constexpr double UROUND = 2.220446049250313e-16;

// The integer work array and matrix area of one integration, laid out like
// the integrator's: pivots after the 40 fixed slots, matrix area sized for
// the kind, with the banded kind's save areas behind it.
struct Work {
  int neq;
  std::vector<int> iwork;
  std::vector<double> wm;
  Work(int n, int kind, int ml = 0, int mu = 0) : neq(n), iwork(iw::FIXED + n, 0) {
    iw(iw::ML) = ml;
    iw(iw::MU) = mu;
    iw(iw::MATKIND) = kind;
    iw(iw::MAXORD) = 5;
    iw(iw::NSTATE) = n;
    iw(iw::LOCIWP) = iw::FIXED + 1;
    const bool banded = kind == 5 || kind == 6;
    const int lenpd = banded ? (2 * ml + mu + 1) * n : n * n;
    iw(iw::LENPD) = lenpd;
    wm.assign(lenpd + (banded ? 2 * (n / (ml + mu + 1) + 1) : 0), 0.0);
  }
  int& iw(int slot) { return iwork[slot - 1]; }
};

// F(t, y, y') = A*y + B*y' - c, a linear residual with J = A + CJ*B.
struct Linear {
  int n;
  std::vector<double> A, B, c;  // A, B by columns
  void operator()(double, double* y, double* yp, double, double* delta, int&, double*, int*,
                  void*) const {
    for (int i = 0; i < n; ++i) {
      double s = -c[i];
      for (int j = 0; j < n; ++j) s += A[i + j * n] * y[j] + B[i + j * n] * yp[j];
      delta[i] = s;
    }
  }
  std::vector<double> iterationMatrix(double cj) const {
    std::vector<double> J(n * n);
    for (int k = 0; k < n * n; ++k) J[k] = A[k] + cj * B[k];
    return J;
  }
};

Linear smallLinear() {
  // A semi-explicit system: y1, y2 differential, y3 algebraic.
  return Linear{3,
                {-2.0, 1.0, 1.0, 0.5, -3.0, 0.0, 0.0, 1.0, -1.0},
                {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0},
                {1.0, -2.0, 0.5}};
}

std::vector<double> matVec(const std::vector<double>& M, const std::vector<double>& x) {
  const int n = static_cast<int>(x.size());
  std::vector<double> r(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) r[i] += M[i + j * n] * x[j];
  return r;
}

TEST(IterationMatrix, DenseDifferencesSolveTheKnownJacobian) {
  const Linear F = smallLinear();
  const double cj = 40.0, h = 0.025;
  Work w(3, 2);
  std::vector<double> y = {1.0, -0.5, 2.0}, yp = {0.3, 0.0, -1.0};
  const std::vector<double> y0 = y, yp0 = yp;
  std::vector<double> wt = {1e4, 1e3, 1e5}, delta(3), e(3);
  int ires = 0;
  F(0.0, y.data(), yp.data(), cj, delta.data(), ires, nullptr, nullptr, nullptr);
  int ier = -1;
  DMATD(3, 0.0, y.data(), yp.data(), delta.data(), cj, h, ier, wt.data(), e.data(), w.wm.data(),
        w.iwork.data(), F, ires, UROUND, nullptr, nullptr, nullptr, ExtArgs{});
  ASSERT_EQ(ier, 0);
  EXPECT_EQ(ires, 0);
  EXPECT_EQ(y, y0);
  EXPECT_EQ(yp, yp0);
  EXPECT_EQ(w.iw(iw::NRESEVAL), 3);
  const std::vector<double> b = {1.0, -2.0, 3.0};
  std::vector<double> x = b;
  DSLVD(nullptr, 3, x.data(), w.wm.data(), w.iwork.data(), nullptr, nullptr);
  const std::vector<double> jx = matVec(F.iterationMatrix(cj), x);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(jx[i], b[i], 1e-6) << i;
}

TEST(IterationMatrix, CallersJacobianGetsAClearedArray) {
  const Linear F = smallLinear();
  const double cj = 8.0;
  const std::vector<double> J = F.iterationMatrix(cj);
  Work w(3, 1);
  std::fill(w.wm.begin(), w.wm.end(), 99.0);  // stale contents must not survive
  double cjSeen = 0.0;
  auto jac = [&](double, double*, double*, double* pd, double cjArg, double*, int*, void*,
                 int& status) {
    EXPECT_EQ(status, 0);
    cjSeen = cjArg;
    for (int k = 0; k < 9; ++k) pd[k] += J[k];
  };
  std::vector<double> y = {1.0, 2.0, 3.0}, yp(3, 0.0), wt(3, 1.0), delta(3), e(3);
  int ier = -1, ires = 0;
  DMATD(3, 0.0, y.data(), yp.data(), delta.data(), cj, 0.1, ier, wt.data(), e.data(),
        w.wm.data(), w.iwork.data(), F, ires, UROUND, jac, nullptr, nullptr, ExtArgs{});
  ASSERT_EQ(ier, 0);
  EXPECT_EQ(cjSeen, cj);
  EXPECT_EQ(w.iw(iw::NRESEVAL), 0);
  const std::vector<double> b = {0.5, 1.0, -1.0};
  std::vector<double> x = b;
  DSLVD(nullptr, 3, x.data(), w.wm.data(), w.iwork.data(), nullptr, nullptr);
  const std::vector<double> jx = matVec(J, x);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(jx[i], b[i], 1e-13) << i;
}

// An iteration matrix without a non-zero element is reported on the console
// (the factorisation itself prints nothing), whether the caller's JAC or the
// differences of the residual built it; one non-zero element is enough to
// keep the line out.
TEST(IterationMatrix, AllZeroMatrixIsReported) {
  struct Case {
    int kind;      // 1 caller's JAC, 2 differences
    bool nonzero;  // one element of the matrix is non-zero
    const char* output;
    int ier;
  };
  const Case cases[] = {
      {1, false, " All zero matrix\n", 3},
      {2, false, " All zero matrix\n", 3},
      {1, true, "", 2},  // the last zero pivot, at step 2
      {2, true, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.nonzero ? ", one non-zero" : ""));
    Work w(3, c.kind);
    // The residual depends on y(3) only in the last row, when at all.
    auto res = [&](double, double* y, double*, double, double* delta, int&, double*, int*,
                   void*) {
      delta[0] = 1.0;
      delta[1] = 2.0;
      delta[2] = c.nonzero ? y[2] : 3.0;
    };
    auto jac = [&](double, double*, double*, double* pd, double, double*, int*, void*, int&) {
      if (c.nonzero) pd[8] += 1.0;
    };
    std::vector<double> y = {1.0, 2.0, 3.0}, yp(3, 0.0), wt(3, 1.0), delta(3), e(3);
    int ires = 0;
    res(0.0, y.data(), yp.data(), 1.0, delta.data(), ires, nullptr, nullptr, nullptr);
    int ier = -1;
    const std::string out = vrfb::test::captureStdout([&] {
      DMATD(3, 0.0, y.data(), yp.data(), delta.data(), 1.0, 0.1, ier, wt.data(), e.data(),
            w.wm.data(), w.iwork.data(), res, ires, UROUND, jac, nullptr, nullptr, ExtArgs{});
    });
    EXPECT_EQ(out, c.output);
    EXPECT_EQ(ier, c.ier);
  }
}

// A nonlinear residual with lower bandwidth 2 and upper bandwidth 1.
void bandedResidual(double, double* y, double* yp, double, double* d, int&, double*, int*,
                    void*) {
  const int n = 7;
  for (int i = 0; i < n; ++i) {
    double s = yp[i] + 3.0 * y[i] + y[i] * y[i] * y[i];
    if (i >= 1) s += 0.5 * y[i - 1] * y[i - 1];
    if (i >= 2) s -= 0.25 * std::sin(y[i - 2]);
    if (i + 1 < n) s += 0.75 * y[i + 1];
    d[i] = s - 1.0;
  }
}

TEST(IterationMatrix, BandedAndDenseDifferencesAgree) {
  const int n = 7, ml = 2, mu = 1;
  const double cj = 20.0, h = 0.05;
  std::vector<double> y = {0.5, -1.0, 2.0, 0.1, 0.0, -0.3, 1.5};
  std::vector<double> yp = {1.0, 0.0, -2.0, 0.5, 0.0, 3.0, -1.0};
  std::vector<double> wt(n, 1e3), delta(n), e(n);
  int ires = 0;
  bandedResidual(0.0, y.data(), yp.data(), cj, delta.data(), ires, nullptr, nullptr, nullptr);

  Work dense(n, 2), band(n, 6, ml, mu);
  int ierD = -1, ierB = -1;
  DMATD(n, 0.0, y.data(), yp.data(), delta.data(), cj, h, ierD, wt.data(), e.data(),
        dense.wm.data(), dense.iwork.data(), bandedResidual, ires, UROUND, nullptr, nullptr,
        nullptr, ExtArgs{});
  const std::vector<double> ySaved = y;
  DMATD(n, 0.0, y.data(), yp.data(), delta.data(), cj, h, ierB, wt.data(), e.data(),
        band.wm.data(), band.iwork.data(), bandedResidual, ires, UROUND, nullptr, nullptr,
        nullptr, ExtArgs{});
  ASSERT_EQ(ierD, 0);
  ASSERT_EQ(ierB, 0);
  EXPECT_EQ(y, ySaved);
  // One residual per column group instead of one per column.
  EXPECT_EQ(dense.iw(iw::NRESEVAL), n);
  EXPECT_EQ(band.iw(iw::NRESEVAL), ml + mu + 1);
  // The factors agree: U's diagonal (no pivoting is needed here, the matrix
  // is diagonally dominant) and the solutions.
  for (int k = 1; k <= n; ++k) {
    const double uDense = dense.wm[(k - 1) + (k - 1) * n];
    const double uBand = band.wm[(ml + mu) + (k - 1) * (2 * ml + mu + 1)];
    EXPECT_NEAR(uBand, uDense, 1e-12 * std::fabs(uDense)) << k;
  }
  std::vector<double> xd = {1.0, -1.0, 2.0, 0.0, 3.0, -2.0, 1.0}, xb = xd;
  DSLVD(nullptr, n, xd.data(), dense.wm.data(), dense.iwork.data(), nullptr, nullptr);
  DSLVD(nullptr, n, xb.data(), band.wm.data(), band.iwork.data(), nullptr, nullptr);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(xb[i], xd[i], 1e-13) << i;
}

TEST(IterationMatrix, IncrementScaleAndSign) {
  // One column: the increment is sqrt(UROUND) times the largest of |y|,
  // |h*y'| and the error weight, signed like h*y' (positive for 0), and
  // rounded to the difference of two representable numbers.
  struct Case {
    double y, yp, h, ewt, del;
  };
  const double s = std::sqrt(UROUND);
  const Case cases[] = {
      {0.0, 0.0, 0.1, 1e-10, s * 1e-10},           // zero component: the weight
      {4.0, 1.0, 0.01, 1e-3, (4.0 + s * 4.0) - 4.0},  // |y|
      {1.0, -300.0, 0.01, 1e-3, (1.0 - s * 3.0) - 1.0},  // |h*y'|, negative
      {-2.0, 0.0, 0.5, 1e-6, (-2.0 + s * 2.0) + 2.0},  // h*y' = 0: positive
      {1e-3, 2.0, -0.25, 0.75, (1e-3 - s * 0.75) - 1e-3},  // weight, sign of h
  };
  const double cj = 7.0;
  for (const Case& k : cases) {
    double ySeen = 0.0, ypSeen = 0.0;
    auto res = [&](double, double* y, double* yp, double, double* d, int&, double*, int*,
                   void*) {
      ySeen = y[0];
      ypSeen = yp[0];
      d[0] = yp[0] + y[0];
    };
    Work w(1, 2);
    double y = k.y, yp = k.yp, wt = 1.0 / k.ewt, delta = k.yp + k.y, e = 0.0;
    int ier = -1, ires = 0;
    DMATD(1, 0.0, &y, &yp, &delta, cj, k.h, ier, &wt, &e, w.wm.data(), w.iwork.data(), res,
          ires, UROUND, nullptr, nullptr, nullptr, ExtArgs{});
    EXPECT_EQ(ySeen - k.y, k.del) << "y = " << k.y;
    EXPECT_EQ(ypSeen, k.yp + cj * k.del) << "y = " << k.y;
  }
}

TEST(IterationMatrix, IncrementBelowTheResidualsResolutionLosesTheColumn) {
  // Robertson's kinetics at t = 0, y = (1, 0, 0), with the conservation law
  // as the algebraic row and error weights 1e-8*|y| + 1e-10. The algebraic
  // y3 = 0 is perturbed by sqrt(UROUND)*1e-10, far below half an ulp of the
  // row's sum y1 + y2 + y3 = 1, and y3 enters the other rows only through
  // y2*y3 = 0: the column is exactly zero and the matrix singular. Written
  // so that the row resolves small changes of y3, the same increment gives
  // the exact entry 1.
  struct Case {
    bool resolvedRow;
    int ier;
  };
  for (const Case& k : {Case{false, 3}, Case{true, 0}}) {
    auto res = [&](double, double* y, double* yp, double, double* d, int&, double*, int*,
                   void*) {
      d[0] = yp[0] + 0.04 * y[0] - 1.0e4 * y[1] * y[2];
      d[1] = yp[1] - 0.04 * y[0] + 1.0e4 * y[1] * y[2] + 3.0e7 * y[1] * y[1];
      d[2] = k.resolvedRow ? y[2] - ((1.0 - y[0]) - y[1]) : y[0] + y[1] + y[2] - 1.0;
    };
    Work w(3, 2);
    std::vector<double> y = {1.0, 0.0, 0.0}, yp = {-0.04, 0.04, 0.0}, wt(3), delta(3), e(3);
    for (int i = 0; i < 3; ++i) wt[i] = 1.0 / (1e-8 * std::fabs(y[i]) + 1e-10);
    const double h = 2e-9;
    int ires = 0, ier = -1;
    res(0.0, y.data(), yp.data(), 1.0 / h, delta.data(), ires, nullptr, nullptr, nullptr);
    DMATD(3, 0.0, y.data(), yp.data(), delta.data(), 1.0 / h, h, ier, wt.data(), e.data(),
          w.wm.data(), w.iwork.data(), res, ires, UROUND, nullptr, nullptr, nullptr, ExtArgs{});
    EXPECT_EQ(ier, k.ier) << (k.resolvedRow ? "resolved row" : "sum row");
  }
}

TEST(IterationMatrix, ResidualFailureStopsAndLeavesValues) {
  Work w(2, 2);
  int calls = 0;
  auto res = [&](double, double*, double*, double, double* d, int& ires, double*, int*,
                 void*) {
    d[0] = d[1] = 0.0;
    if (++calls == 2) ires = -1;
  };
  std::vector<double> y = {1.0, 2.0}, yp = {3.0, 4.0}, wt(2, 1.0), delta(2, 0.0), e(2);
  int ier = -1, ires = 0;
  DMATD(2, 0.0, y.data(), yp.data(), delta.data(), 1.0, 0.1, ier, wt.data(), e.data(),
        w.wm.data(), w.iwork.data(), res, ires, UROUND, nullptr, nullptr, nullptr, ExtArgs{});
  EXPECT_EQ(ires, -1);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(y, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(yp, (std::vector<double>{3.0, 4.0}));
}

// The corrector on the linear system, from a hand-set two-column history.
struct CorrectorRun {
  Linear F = smallLinear();
  Work w{3, 2};
  std::vector<double> phi, gamma = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  std::vector<double> y = std::vector<double>(3), yp = std::vector<double>(3);
  std::vector<double> wt = std::vector<double>(3, 1e4), delta = std::vector<double>(3);
  std::vector<double> e = std::vector<double>(3);
  double cjmat = 0.0, ratemem = 0.0, err = -1.0;
  int matstate = -1, idid = 1, correrr = -99;

  CorrectorRun() {
    phi = {1.0, -0.5, 2.0, 0.01, 0.02, 0.0};
  }
  // CK is the error-test constant; the default keeps the corrector's own
  // error test out of the way.
  void run(double cj, int jstart, double cjlast, double ck = 1e-9) {
    const double h = 1.0 / cj;
    gamma[1] = 1.0 / h;
    DNEDD(h, y.data(), yp.data(), 3, F, nullptr, nullptr, h, wt.data(), jstart, idid, nullptr,
          nullptr, phi.data(), 3, gamma.data(), delta.data(), delta.data(), e.data(), w.wm.data(),
          w.iwork.data(), cj, cjmat, cjlast, ratemem, UROUND, 0.05, std::sqrt(3.0),
          1.0 / std::sqrt(3.0), 0.33, matstate, 0, 2, 0, 0, correrr, ck, wt.data(), err,
          ExtArgs{});
  }
};

TEST(Corrector, ConvergesOnALinearProblemWithAFreshMatrix) {
  CorrectorRun c;
  c.run(100.0, 0, 0.0);
  EXPECT_EQ(c.correrr, 0);
  EXPECT_EQ(c.idid, 1);
  EXPECT_EQ(c.matstate, 1);
  EXPECT_EQ(c.cjmat, 100.0);
  EXPECT_EQ(c.w.iw(iw::NMATEVAL), 1);
  // The first correction solves a linear system exactly; at most one more
  // confirms it.
  EXPECT_LE(c.w.iw(iw::NNEWTON), 2);
  std::vector<double> r(3);
  int ires = 0;
  c.F(0.0, c.y.data(), c.yp.data(), 100.0, r.data(), ires, nullptr, nullptr, nullptr);
  for (double v : r) EXPECT_NEAR(v, 0.0, 1e-9);
  // E is the total correction from the prediction phi1 + phi2, and y' moved
  // by CJ times it.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(c.e[i], c.y[i] - (c.phi[i] + c.phi[3 + i]), 1e-15);
    EXPECT_NEAR(c.yp[i], 100.0 * c.phi[3 + i] + 100.0 * c.e[i], 1e-10);
  }
  // The same iterate, judged by a strict error test, converges but fails it.
  CorrectorRun strict;
  strict.run(100.0, 0, 0.0, 1.0);
  EXPECT_EQ(strict.correrr, -2);
  EXPECT_GT(strict.err, 1.0);
  EXPECT_EQ(strict.y, c.y);
}

TEST(Corrector, ZeroResidualAtThePredictionNeedsOneZeroCorrection) {
  CorrectorRun c;
  // y = phi1 + phi2 satisfies F exactly: F = y - (2, 4, 6) with B = 0.
  c.F.A = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  c.F.B.assign(9, 0.0);
  c.F.c = {2.0, 4.0, 6.0};
  c.phi = {1.5, 3.0, 5.0, 0.5, 1.0, 1.0};
  c.run(10.0, 0, 0.0);
  EXPECT_EQ(c.correrr, 0);
  EXPECT_EQ(c.w.iw(iw::NNEWTON), 1);
  EXPECT_EQ(c.e, (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ(c.err, 0.0);
}

TEST(Corrector, MatrixIsKeptWhileTheCoefficientRatioStaysWithinBounds) {
  struct Case {
    double cj;
    int matrices;  // formed in total after the second call
  };
  const Case cases[] = {
      {0.6 * 64.0, 1}, {64.0 / 0.6, 1}, {64.0, 1}, {0.59 * 64.0, 2}, {64.0 / 0.59, 2}};
  for (const Case& k : cases) {
    // J = A whatever CJ is, so an old matrix converges too (at the rate
    // |1 - CONFAC|) and only the ratio decides about a new one.
    CorrectorRun c;
    c.F.B.assign(9, 0.0);
    c.wt.assign(3, 1.0);
    // Scaling by a power of two is exact, so the ratios are exactly 0.6 and
    // 1/0.6 at the boundary cases.
    c.run(64.0, 0, 0.0);
    ASSERT_EQ(c.w.iw(iw::NMATEVAL), 1);
    c.run(k.cj, 1, 64.0);
    EXPECT_EQ(c.w.iw(iw::NMATEVAL), k.matrices) << "CJ = " << k.cj;
    EXPECT_EQ(c.correrr, 0);
    // A new CJ resets the rate memory before the iteration updates it.
    EXPECT_EQ(c.cjmat, k.matrices == 1 ? 64.0 : k.cj);
  }
}

TEST(Corrector, ResidualFailuresGiveTheirCodes) {
  struct Case {
    int ires;
    int correrr, idid;
  };
  for (const Case& k : {Case{-1, 1, -10}, Case{-2, -1, -11}}) {
    CorrectorRun c;
    auto res = [&](double, double*, double*, double, double* d, int& ires, double*, int*,
                   void*) {
      d[0] = d[1] = d[2] = 0.0;
      ires = k.ires;
    };
    const double h = 0.01;
    c.gamma[1] = 1.0 / h;
    DNEDD(h, c.y.data(), c.yp.data(), 3, res, nullptr, nullptr, h, c.wt.data(), 0, c.idid,
          nullptr, nullptr, c.phi.data(), 3, c.gamma.data(), c.delta.data(), c.delta.data(),
          c.e.data(), c.w.wm.data(), c.w.iwork.data(), 100.0, c.cjmat, 0.0, c.ratemem, UROUND,
          0.05, 1.0, 1.0, 0.33, c.matstate, 0, 2, 0, 0, c.correrr, 1.0, c.wt.data(), c.err,
          ExtArgs{});
    EXPECT_EQ(c.correrr, k.correrr) << k.ires;
    EXPECT_EQ(c.idid, k.idid) << k.ires;
    EXPECT_EQ(c.matstate, 1);
  }
}

TEST(Corrector, NanResidualIsNotConvergence) {
  // A model that turns NaN at the new point (with the matrix of an earlier
  // step, and again with a fresh one) fails the attempt instead of
  // returning a NaN solution as converged.
  CorrectorRun c;
  c.run(100.0, 0, 0.0);
  ASSERT_EQ(c.correrr, 0);
  auto res = [](double, double*, double*, double, double* d, int&, double*, int*, void*) {
    d[0] = d[1] = d[2] = std::nan("");
  };
  const double h = 0.01;
  DNEDD(h, c.y.data(), c.yp.data(), 3, res, nullptr, nullptr, h, c.wt.data(), 1, c.idid,
        nullptr, nullptr, c.phi.data(), 3, c.gamma.data(), c.delta.data(), c.delta.data(),
        c.e.data(), c.w.wm.data(), c.w.iwork.data(), 100.0, c.cjmat, 100.0, c.ratemem, UROUND,
        0.05, 1.0, 1.0, 0.33, c.matstate, 0, 2, 0, 0, c.correrr, 1e-9, c.wt.data(), c.err,
        ExtArgs{});
  EXPECT_EQ(c.correrr, 1);
  EXPECT_EQ(c.w.iw(iw::NMATEVAL), 2);
}

TEST(Corrector, NonNegativityFailsOnALargeNegativePart) {
  // F = y + 1: the converged y = -1 is far below zero in the weighted norm.
  CorrectorRun c;
  c.F.A = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  c.F.B.assign(9, 0.0);
  c.F.c = {-1.0, 1.0, 1.0};
  const double h = 0.01;
  c.gamma[1] = 1.0 / h;
  DNEDD(h, c.y.data(), c.yp.data(), 3, c.F, nullptr, nullptr, h, c.wt.data(), 0, c.idid, nullptr,
        nullptr, c.phi.data(), 3, c.gamma.data(), c.delta.data(), c.delta.data(), c.e.data(),
        c.w.wm.data(), c.w.iwork.data(), 100.0, c.cjmat, 0.0, c.ratemem, UROUND, 0.05, 1.0, 1.0,
        0.33, c.matstate, 0, 2, 1, 0, c.correrr, 1.0, c.wt.data(), c.err, ExtArgs{});
  EXPECT_EQ(c.correrr, 1);
  EXPECT_EQ(c.idid, 1);
}

// A minimal driver around DDSTP: the work arrays of one integration and the
// per-step weight update of the run control.
struct Stepper {
  int neq;
  Work w;
  std::vector<double> phi, alpha, beta, gamma, psi, sigma, wt, delta, e, y, yp;
  double tcur = 0.0, h, cj = 0.0, cjmat = 0.0, hprev = 0.0, ratemem = 0.0, hmin;
  double rtol, atol;
  int jstart = 0, idid = 0;
  std::vector<int> orders;
  std::vector<double> steps;

  Stepper(int n, std::vector<double> y0, std::vector<double> yp0, double h0, double tol)
      : neq(n), w(n, 2), phi(6 * n), alpha(6), beta(6), gamma(6), psi(6), sigma(6), wt(n),
        delta(n), e(n), y(std::move(y0)), yp(std::move(yp0)), h(h0), hmin(4 * UROUND),
        rtol(tol), atol(tol) {
    for (int i = 0; i < n; ++i) {
      phi[i] = y[i];
      phi[n + i] = h * yp[i];
    }
    psi[0] = h;
    psi[1] = 2 * h;
    w.iw(iw::ORDERPREV) = 1;
  }
  template <class Res>
  void step(Res& res) {
    DDAWTS(neq, 0, &rtol, &atol, phi.data(), wt.data(), nullptr, nullptr);
    int ier = 0;
    DINVWT(neq, wt.data(), ier);
    ASSERT_EQ(ier, 0);
    DDSTP(tcur, y.data(), yp.data(), neq, res, nullptr, nullptr, h, wt.data(), wt.data(), jstart,
          idid, nullptr, nullptr, phi.data(), neq, delta.data(), delta.data(), e.data(),
          w.wm.data(), w.iwork.data(), alpha.data(), beta.data(), gamma.data(), psi.data(),
          sigma.data(), cj, cjmat, hprev, ratemem, hmin, UROUND, 0.05, 1.0, 1.0, 0.33,
          w.iw(iw::STEPPHASE), w.iw(iw::MATSTATE), 0, w.iw(iw::ORDER), w.iw(iw::ORDERPREV),
          w.iw(iw::NSAMEH), 0, 0, DNEDD, ExtArgs{});
    if (idid == 1) {
      orders.push_back(w.iw(iw::ORDERPREV));
      steps.push_back(hprev);
    }
  }
};

void decay(double, double* y, double* yp, double, double* d, int&, double*, int*, void*) {
  d[0] = yp[0] + y[0];
}

TEST(BdfStep, IntegratesExponentialDecay) {
  Stepper s(1, {1.0}, {-1.0}, 1e-4, 1e-7);
  // The first step has order 1 and CJ = 1/H.
  s.step(decay);
  ASSERT_EQ(s.idid, 1);
  EXPECT_EQ(s.jstart, 1);
  EXPECT_EQ(s.cj, 1.0 / 1e-4);
  EXPECT_EQ(s.tcur, 1e-4);
  while (s.tcur < 2.0) {
    s.step(decay);
    ASSERT_EQ(s.idid, 1) << "t = " << s.tcur;
    EXPECT_NEAR(s.y[0], std::exp(-s.tcur), 2e-6) << "t = " << s.tcur;
  }
  // Start-up: orders 1, 2, 3, ... with step sizes H, 2H, 4H, ... until the
  // estimates first ask for less.
  ASSERT_GE(s.orders.size(), 3u);
  EXPECT_EQ(s.orders[0], 1);
  EXPECT_EQ(s.orders[1], 2);
  EXPECT_EQ(s.steps[1], 2 * s.steps[0]);
  EXPECT_EQ(s.orders[2], 3);
  EXPECT_EQ(s.steps[2], 4 * s.steps[0]);
  // Afterwards the step size never more than doubles.
  for (size_t k = 1; k < s.steps.size(); ++k) EXPECT_LE(s.steps[k], 2 * s.steps[k - 1]);
  EXPECT_GE(*std::max_element(s.orders.begin(), s.orders.end()), 3);
  EXPECT_GT(s.w.iw(iw::NSTEPS), 10);
}

TEST(BdfStep, ErrorTestFailureShrinksTheStep) {
  // A first step far too large for the tolerance must fail the error test.
  Stepper s(1, {1.0}, {-1.0}, 0.5, 1e-9);
  s.step(decay);
  ASSERT_EQ(s.idid, 1);
  EXPECT_GT(s.w.iw(iw::NERRFAIL), 0);
  EXPECT_LT(s.hprev, 0.5 * 0.9);
  EXPECT_EQ(s.w.iw(iw::STEPPHASE), 1);
  EXPECT_NEAR(s.y[0], std::exp(-s.tcur), 1e-8);
}

TEST(BdfStep, FailuresRestoreTheLastAcceptedPoint) {
  struct Case {
    const char* what;
    int ires;         // what RES returns after the first step
    double hmin;
    double tol;
    int idid;
    int convFails;
    bool shrinks;  // H reduced on return (a final failure keeps it)
  };
  const Case cases[] = {
      {"IRES = -1 every time", -1, 4 * UROUND, 1e-7, -10, 10, true},
      // No step size is "below" a NaN HMIN: only the count of failures
      // ends the retries.
      {"IRES = -1 every time, HMIN NaN", -1, std::numeric_limits<double>::quiet_NaN(), 1e-7,
       -10, 10, true},
      {"IRES = -2", -2, 4 * UROUND, 1e-7, -11, 1, false},
      {"error test below HMIN", 0, 0.02, 1e-12, -6, 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Stepper s(1, {1.0}, {-1.0}, 0.01, k.tol);
    bool fail = false;
    auto res = [&](double t, double* y, double* yp, double cj, double* d, int& ires,
                   double* rpar, int* ipar, void* senpar) {
      decay(t, y, yp, cj, d, ires, rpar, ipar, senpar);
      if (fail) ires = k.ires;
    };
    double tAccepted = 0.0;
    if (k.ires != 0) {
      s.step(res);
      ASSERT_EQ(s.idid, 1);
      tAccepted = s.tcur;
      fail = true;
    }
    s.hmin = k.hmin;
    const double hTried = s.h;
    s.step(res);
    EXPECT_EQ(s.idid, k.idid);
    EXPECT_EQ(s.w.iw(iw::NCONVFAIL), k.convFails);
    EXPECT_EQ(s.jstart, 1);
    // Time and solution are those of the last accepted point.
    EXPECT_EQ(s.tcur, tAccepted);
    EXPECT_EQ(s.y[0], s.phi[0]);
    EXPECT_NEAR(s.y[0], std::exp(-tAccepted), 1e-6);
    if (k.convFails == 10) {
      // Ten quarterings, each exact.
      EXPECT_EQ(s.h, hTried * std::pow(0.25, 10));
    } else if (k.shrinks) {
      EXPECT_LT(std::fabs(s.h), hTried);
    } else {
      EXPECT_EQ(s.h, hTried);
    }
  }
}

}  // namespace
