// Consistent initial values: the damped Newton iteration, its line search,
// its retries and failure codes, and the constraint tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "dae/initial_values.h"
#include "dae/slots.h"
#include "dae/weights.h"

using namespace vrfb::dae;

namespace {

constexpr double UROUND = 2.220446049250313e-16;

using Residual = std::function<void(const double* y, const double* yp, double cj, double* d,
                                    int& ires)>;

// One pass of the initial-value computation with the integrator's defaults
// (MXNIT 5, MXNJ 6, MXNH 5, line search on, EPCONI = 0.01*0.33), the work
// arrays laid out as the integrator lays them out.
struct Pass {
  int n;
  std::vector<double> y, yp;
  std::vector<int> id;
  int icopt = 1;
  int kind = 2, ml = 0, mu = 0;
  int lsoff = 0;
  std::vector<int> icnstr;  // empty: no constraints
  double tol = 1e-6;
  std::vector<int> iwork;
  int idid = 0;

  Pass(int neq, std::vector<double> y0, std::vector<double> yp0, std::vector<int> ids)
      : n(neq), y(std::move(y0)), yp(std::move(yp0)), id(std::move(ids)) {}
  int& iw(int slot) { return iwork[slot - 1]; }

  void run(const Residual& f, double h0 = 0.01) {
    iwork.assign(iw::FIXED + 2 * n, 0);
    const bool banded = kind == 6;
    const int lenpd = banded ? (2 * ml + mu + 1) * n : n * n;
    iw(iw::ML) = ml;
    iw(iw::MU) = mu;
    iw(iw::MATKIND) = kind;
    iw(iw::NSTATE) = n;
    iw(iw::LENPD) = lenpd;
    iw(iw::LOCIWP) = iw::FIXED + 1 + n;  // behind ID
    iw(iw::MXNIT) = 5;
    iw(iw::MXNJ) = 6;
    iw(iw::MXNH) = 5;
    iw(iw::LSOFF) = lsoff;
    for (int i = 0; i < n && !id.empty(); ++i) iwork[iw::FIXED + i] = id[i];  // ID(i+1)
    std::vector<double> wm(lenpd + 2 * (n / (ml + mu + 1) + 1));
    std::vector<double> phi(4 * n), delta(n), e(n), wt(n);
    DDAWTS(n, 0, &tol, &tol, y.data(), wt.data(), nullptr, nullptr);
    int ier = 0;
    DINVWT(n, wt.data(), ier);
    ASSERT_EQ(ier, 0);
    auto res = [&](double, double* yy, double* yyp, double cj, double* d, int& ires, double*,
                   int*, void*) { f(yy, yyp, cj, d, ires); };
    DDASIC(0.0, y.data(), yp.data(), n, icopt, iwork.data() + iw::FIXED, res, nullptr, nullptr, h0,
           wt.data(), 1, idid, nullptr, nullptr, phi.data(), delta.data(), e.data(),
           phi.data() + 2 * n, phi.data() + 3 * n, wm.data(), iwork.data(), UROUND, 0.05,
           std::sqrt(double(n)), 1.0 / std::sqrt(double(n)), 0.01 * 0.33, 1.0, 0,
           std::pow(UROUND, 0.6667), 0, icnstr.empty() ? 0 : 1,
           icnstr.empty() ? nullptr : icnstr.data(), DDASID, ExtArgs{});
  }
};

// y1' = -y1/2 + y2, 0 = y2 - y1^2 - 1: from y1 = 2 the consistent values
// are y2 = 5 and y1' = 4.
void semiExplicit(const double* y, const double* yp, double, double* d, int&) {
  d[0] = yp[0] + 0.5 * y[0] - y[1];
  d[1] = y[1] - y[0] * y[0] - 1.0;
}

TEST(InitialValues, AlgebraicValueAndDerivativesFromInconsistentInput) {
  Pass p{2, {2.0, 0.0}, {0.0, 7.0}, {1, -1}};
  p.run(semiExplicit);
  ASSERT_EQ(p.idid, 1);
  EXPECT_EQ(p.y[0], 2.0);  // the differential value stays
  EXPECT_NEAR(p.y[1], 5.0, 1e-7);
  EXPECT_NEAR(p.yp[0], 4.0, 1e-7);
  EXPECT_EQ(p.yp[1], 7.0);  // the algebraic derivative is left as it came
  EXPECT_GE(p.iw(iw::NNEWTON), 1);
  EXPECT_EQ(p.iw(iw::NCONVFAIL), 0);
}

TEST(InitialValues, OnlyTheSignOfTheInitialStepMatters) {
  Pass a{2, {2.0, 0.0}, {0.0, 0.0}, {1, -1}};
  Pass b = a;
  a.run(semiExplicit, 0.01);
  b.run(semiExplicit, 3.0e-7);
  ASSERT_EQ(a.idid, 1);
  ASSERT_EQ(b.idid, 1);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.yp, b.yp);
  EXPECT_EQ(a.iw(iw::NRESEVAL), b.iw(iw::NRESEVAL));
}

TEST(InitialValues, YFromYprime) {
  // y1' + y1 = 3 with y1' = 1, and 0 = y2 - y1^2: y = (2, 4).
  Pass p{2, {1.9, 3.5}, {1.0, 0.5}, {}};
  p.icopt = 2;
  p.run([](const double* y, const double* yp, double, double* d, int&) {
    d[0] = yp[0] + y[0] - 3.0;
    d[1] = y[1] - y[0] * y[0];
  });
  ASSERT_EQ(p.idid, 1);
  EXPECT_NEAR(p.y[0], 2.0, 1e-7);
  EXPECT_NEAR(p.y[1], 4.0, 1e-7);
  EXPECT_EQ(p.yp, (std::vector<double>{1.0, 0.5}));
}

TEST(InitialValues, ConsistentInputIsReturnedAfterOneMatrix) {
  Pass p{2, {2.0, 5.0}, {4.0, 0.0}, {1, -1}};
  p.run(semiExplicit);
  ASSERT_EQ(p.idid, 1);
  EXPECT_EQ(p.y, (std::vector<double>{2.0, 5.0}));
  EXPECT_EQ(p.yp, (std::vector<double>{4.0, 0.0}));
  EXPECT_EQ(p.iw(iw::NMATEVAL), 1);
  EXPECT_EQ(p.iw(iw::NRESEVAL), 3);  // the residual and one per column
  EXPECT_EQ(p.iw(iw::NNEWTON), 0);
}

TEST(InitialValues, BandedMatrixGivesTheDenseResult) {
  // A chain of five: differential components coupled to their neighbours,
  // the last one algebraic.
  auto chain = [](const double* y, const double* yp, double, double* d, int&) {
    for (int i = 0; i < 4; ++i) {
      d[i] = yp[i] + y[i] - (i > 0 ? 0.5 * y[i - 1] : 0.0) - 0.25 * y[i + 1] * y[i + 1];
    }
    d[4] = y[4] - std::sin(y[3]) - 2.0;
  };
  Pass dense{5, {1.0, 2.0, 0.5, -1.0, 0.0}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, -1}};
  Pass band = dense;
  band.kind = 6;
  band.ml = 1;
  band.mu = 1;
  dense.run(chain);
  band.run(chain);
  ASSERT_EQ(dense.idid, 1);
  ASSERT_EQ(band.idid, 1);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(band.y[i], dense.y[i], 1e-12) << i;
    EXPECT_NEAR(band.yp[i], dense.yp[i], 1e-12) << i;
  }
  EXPECT_NEAR(dense.y[4], std::sin(-1.0) + 2.0, 1e-7);
  // Three column groups instead of five columns per matrix.
  EXPECT_LT(band.iw(iw::NRESEVAL), dense.iw(iw::NRESEVAL));
}

TEST(InitialValues, FailureCodes) {
  struct Case {
    const char* what;
    Residual f;
    int idid;
    int attempts;  // failed attempts counted in NCONVFAIL
  };
  const Case cases[] = {
      {"IRES = -1 every time",
       [](const double*, const double*, double, double* d, int& ires) {
         d[0] = d[1] = 0.0;
         ires = -1;
       },
       -12, 5},
      {"IRES = -2",
       [](const double*, const double*, double, double* d, int& ires) {
         d[0] = d[1] = 0.0;
         ires = -2;
       },
       -11, 0},
      {"zero column: nothing depends on y2",
       [](const double* y, const double* yp, double, double* d, int&) {
         d[0] = yp[0] + y[0];
         d[1] = y[0] - 1.0;
       },
       -8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pass p{2, {2.0, 0.0}, {0.0, 0.0}, {1, -1}};
    p.run(c.f);
    EXPECT_EQ(p.idid, c.idid);
    EXPECT_EQ(p.iw(iw::NCONVFAIL), c.attempts);
    EXPECT_EQ(p.y[0], 2.0);
  }
}

TEST(InitialValues, FailedLineSearchRestoresEntryValuesAndShrinksTheStep) {
  // 0 = |y2 - 1| + 1 has no root: the first Newton step lowers the norm, the
  // next one points away from the minimum and no step length helps.
  struct Call {
    double cj, y2;
  };
  std::vector<Call> calls;
  Pass p{2, {1.0, 3.0}, {0.0, 0.0}, {1, -1}};
  p.run([&](const double* y, const double* yp, double cj, double* d, int&) {
    calls.push_back({cj, y[1]});
    d[0] = yp[0] + y[0];
    d[1] = std::fabs(y[1] - 1.0) + 1.0;
  });
  EXPECT_EQ(p.idid, -12);
  EXPECT_EQ(p.iw(iw::NCONVFAIL), 5);
  // Each attempt starts from the entry values with CJ = 1, 10, ..., 10000.
  // (H is multiplied by 0.1 and CJ = 1/H, so the values are only near the
  // powers of ten.)
  std::vector<double> cjs;
  for (const Call& c : calls) {
    if (cjs.empty() || c.cj != cjs.back()) {
      cjs.push_back(c.cj);
      EXPECT_EQ(c.y2, 3.0) << "attempt with CJ = " << c.cj;
    }
  }
  ASSERT_EQ(cjs.size(), 5u);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(cjs[k], std::pow(10.0, k), 1e-12 * cjs[k]);
  EXPECT_EQ(p.y[0], 1.0);
}

TEST(InitialValues, SlowConvergenceGetsFreshMatricesThenKeepsItsIterate) {
  // 0 = y2^1.5 from y2 = 1: the Newton iteration on a fixed matrix contracts
  // steadily but slowly (rate below 0.8), so the attempt takes all six
  // matrices, each at the iterate the last one reached, fails without
  // asking for the entry values back, and the second attempt goes on from
  // there.
  struct Call {
    double cj, y2;
  };
  std::vector<Call> calls;
  Pass p{2, {1.0, 1.0}, {0.0, 0.0}, {1, -1}};
  p.run([&](const double* y, const double* yp, double cj, double* d, int&) {
    calls.push_back({cj, y[1]});
    d[0] = yp[0] + y[0];
    d[1] = std::copysign(std::pow(std::fabs(y[1]), 1.5), y[1]);
  });
  ASSERT_EQ(p.idid, 1);
  EXPECT_EQ(p.iw(iw::NMATEVAL), 7);
  EXPECT_EQ(p.iw(iw::NCONVFAIL), 1);
  EXPECT_EQ(p.y[0], 1.0);
  EXPECT_DOUBLE_EQ(p.yp[0], -1.0);
  EXPECT_LT(p.y[1], 1e-7);
  // The first call with the second attempt's CJ is at the point where the
  // first attempt stopped, far below the entry value.
  std::size_t k = 0;
  while (k < calls.size() && calls[k].cj == 1.0) ++k;
  ASSERT_LT(k, calls.size());
  EXPECT_EQ(calls[k].y2, calls[k - 1].y2);
  EXPECT_LT(calls[k].y2, 1e-6);
}

TEST(InitialValues, LineSearchDampsAnOvershootingNewtonStep) {
  // 0 = atan(y) from y = 10: the full Newton step overshoots to -138 and
  // beyond; only the damped iteration reaches the root.
  auto f = [](const double* y, const double*, double, double* d, int&) {
    d[0] = std::atan(y[0]);
  };
  Pass damped{1, {10.0}, {0.0}, {}};
  damped.icopt = 2;
  damped.tol = 1e-3;
  Pass full = damped;
  full.lsoff = 1;
  damped.run(f);
  full.run(f);
  EXPECT_EQ(damped.idid, 1);
  EXPECT_NEAR(damped.y[0], 0.0, 1e-5);
  EXPECT_EQ(full.idid, -12);
}

TEST(InitialValues, ConstraintsKeepTheIteratesPositive) {
  // 0 = log(y2) from y2 = 5: the full Newton step would go to y2 < 0.
  double smallest = 5.0;
  auto f = [&](const double* y, const double* yp, double, double* d, int&) {
    smallest = std::min(smallest, y[1]);
    d[0] = yp[0] + y[0];
    d[1] = std::log(y[1]);
  };
  Pass p{2, {1.0, 5.0}, {0.0, 0.0}, {1, -1}};
  p.icnstr = {0, 2};
  p.run(f);
  ASSERT_EQ(p.idid, 1);
  EXPECT_NEAR(p.y[1], 1.0, 1e-6);
  EXPECT_GT(smallest, 0.0);
  EXPECT_NEAR(p.yp[0], -1.0, 1e-6);
  // Without the constraint the first trial point already has y2 < 0.
  smallest = 5.0;
  Pass free{2, {1.0, 5.0}, {0.0, 0.0}, {1, -1}};
  free.run(f);
  EXPECT_LT(smallest, 0.0);
}

TEST(Constraints, InitialValuesAgainstTheirCodes) {
  struct Case {
    std::vector<int> codes;
    std::vector<double> y;
    int iret;
  };
  const Case cases[] = {
      {{2, 1, -1, -2, 0}, {1.0, 0.0, 0.0, -1.0, -5.0}, 0},
      {{2, 1, -1, -2, 0}, {0.0, 0.0, 0.0, -1.0, 5.0}, 1},   // y > 0 violated by 0
      {{2, 1, -1, -2, 0}, {1.0, -1e-300, 0.0, -1.0, 0.0}, 2},
      {{2, 1, -1, -2, 0}, {1.0, 0.0, 1e-300, 0.0, 0.0}, 3},  // first violation wins
      {{2, 1, -1, -2, 0}, {1.0, 0.0, 0.0, 0.0, 0.0}, 4},
  };
  for (const Case& c : cases) {
    int iret = -1;
    DCNST0(5, c.y.data(), c.codes.data(), iret);
    EXPECT_EQ(iret, c.iret);
  }
}

TEST(Constraints, TrialPointTest) {
  const std::vector<int> codes = {2, 0, -1};
  const std::vector<double> y = {1.0, 1.0, -1.0};
  struct Case {
    std::vector<double> ynew;
    int iret, ivar;
    double tau;  // from 1
  };
  const Case cases[] = {
      {{1.2, 50.0, -0.5}, 0, 1, 1.0},                  // change 0.2 < 0.4
      {{1.0, 0.0, 0.5}, 1, 3, 0.6},                    // y3 <= 0 violated
      {{-0.1, 0.0, -1.0}, 1, 1, 0.6},                  // y1 > 0 violated
      {{1.8, 0.0, -1.0}, 1, 1, 0.9 * 1.0 * 0.4 / 0.8}  // change 0.8 >= 0.4
  };
  for (const Case& c : cases) {
    double tau = 1.0;
    int iret = -1, ivar = -1;
    DCNSTR(3, y.data(), c.ynew.data(), codes.data(), tau, 0.4, iret, ivar);
    EXPECT_EQ(iret, c.iret);
    EXPECT_EQ(ivar, c.ivar);
    EXPECT_DOUBLE_EQ(tau, c.tau);
  }
}

TEST(Constraints, TrialValuesMoveTheUnknownsOnly) {
  const double y[2] = {1.0, 2.0}, yp[2] = {3.0, 4.0}, p[2] = {0.5, -1.0};
  const int id[2] = {1, -1};
  double yn[2], ypn[2];
  DYYPNW(2, y, yp, 10.0, 0.5, p, 1, id, yn, ypn);
  EXPECT_EQ(yn[0], 1.0);
  EXPECT_EQ(ypn[0], 3.0 - 0.5 * 10.0 * 0.5);
  EXPECT_EQ(yn[1], 2.0 + 0.5);
  EXPECT_EQ(ypn[1], 4.0);
  DYYPNW(2, y, yp, 10.0, 0.5, p, 2, nullptr, yn, ypn);
  EXPECT_EQ(yn[0], 1.0 - 0.25);
  EXPECT_EQ(yn[1], 2.5);
  EXPECT_EQ(ypn[0], 3.0);
  EXPECT_EQ(ypn[1], 4.0);
}

}  // namespace
