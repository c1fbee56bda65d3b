// The optimizer's protocol on hand-traced runs, and problems from the
// optimisation literature solved to their published optima.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sqp_test_support.h"

namespace {

using namespace vrfb::sqp::test;
using vrfb::sqp::SQPOPT;
using vrfb::sqp::SqpState;

const double kPi = std::acos(-1.0);

struct Outcome {
  int mode = 0;
  int iter = 0;
  double acc = 0;
  Vec x;
  double f = 0;
  bool trialsWithinBounds = true;  // every point the optimizer asked for respects the bounds
};

// Whether every trial point of the run (the points of the exits 1) lay
// within the bounds.
bool trialsWithinBounds(const Problem& p, const Driver& d) {
  for (const Exit& e : d.exits()) {
    if (e.mode == 1 && !within(p, e.x)) return false;
  }
  return true;
}

Outcome solve(const Problem& p, double acc, int maxiter = 200) {
  Driver d(p, acc, maxiter);
  const int mode = d.run();
  return Outcome{mode, d.iter(), d.acc(), d.x(), d.fval(), trialsWithinBounds(p, d)};
}

// ---------------------------------------------------------------------------
// Problems.

Problem parabola() {  // (x - 1)^2 on [0, 3]
  Problem p;
  p.name = "parabola";
  p.nvar = 1;
  p.x0 = {0};
  p.xlow = {0};
  p.xupp = {3};
  p.f = [](const Vec& x) { return sq(x[0] - 1); };
  p.grad = [](const Vec& x) { return Vec{2 * (x[0] - 1)}; };
  p.xstar = {1};
  return p;
}

Problem rosenbrock(std::string name, Vec x0, Vec xlow, Vec xupp, Vec xstar, double fstar) {
  Problem p;
  p.name = std::move(name);
  p.nvar = 2;
  p.x0 = std::move(x0);
  p.xlow = std::move(xlow);
  p.xupp = std::move(xupp);
  p.f = [](const Vec& x) { return 100 * sq(x[1] - sq(x[0])) + sq(1 - x[0]); };
  p.grad = [](const Vec& x) {
    return Vec{-400 * x[0] * (x[1] - sq(x[0])) - 2 * (1 - x[0]), 200 * (x[1] - sq(x[0]))};
  };
  p.xstar = std::move(xstar);
  p.fstar = fstar;
  return p;
}

Problem hs4() {
  Problem p;
  p.name = "HS4";
  p.nvar = 2;
  p.x0 = {1.125, 0.125};
  p.xlow = {1, 0};
  p.xupp = {NaN, NaN};
  p.f = [](const Vec& x) { return std::pow(x[0] + 1, 3) / 3 + x[1]; };
  p.grad = [](const Vec& x) { return Vec{sq(x[0] + 1), 1}; };
  p.xstar = {1, 0};
  p.fstar = 8.0 / 3.0;
  return p;
}

Problem hs5() {
  Problem p;
  p.name = "HS5";
  p.nvar = 2;
  p.x0 = {0, 0};
  p.xlow = {-1.5, -3};
  p.xupp = {4, 3};
  p.f = [](const Vec& x) {
    return std::sin(x[0] + x[1]) + sq(x[0] - x[1]) - 1.5 * x[0] + 2.5 * x[1] + 1;
  };
  p.grad = [](const Vec& x) {
    const double c = std::cos(x[0] + x[1]);
    return Vec{c + 2 * (x[0] - x[1]) - 1.5, c - 2 * (x[0] - x[1]) + 2.5};
  };
  p.xstar = {-kPi / 3 + 0.5, -kPi / 3 - 0.5};
  p.fstar = -std::sqrt(3.0) / 2 - kPi / 3;
  return p;
}

Problem hs6() {
  Problem p;
  p.name = "HS6";
  p.nvar = 2;
  p.ncon = 1;
  p.neqc = 1;
  p.x0 = {-1.2, 1};
  p.xlow = {NaN, NaN};
  p.xupp = {NaN, NaN};
  p.f = [](const Vec& x) { return sq(1 - x[0]); };
  p.grad = [](const Vec& x) { return Vec{-2 * (1 - x[0]), 0}; };
  p.con = [](const Vec& x) { return Vec{10 * (x[1] - sq(x[0]))}; };
  p.jac = [](const Vec& x) { return std::vector<Vec>{{-20 * x[0], 10}}; };
  p.xstar = {1, 1};
  return p;
}

Problem hs7() {
  Problem p;
  p.name = "HS7";
  p.nvar = 2;
  p.ncon = 1;
  p.neqc = 1;
  p.x0 = {2, 2};
  p.xlow = {NaN, NaN};
  p.xupp = {NaN, NaN};
  p.f = [](const Vec& x) { return std::log(1 + sq(x[0])) - x[1]; };
  p.grad = [](const Vec& x) { return Vec{2 * x[0] / (1 + sq(x[0])), -1}; };
  p.con = [](const Vec& x) { return Vec{sq(1 + sq(x[0])) + sq(x[1]) - 4}; };
  p.jac = [](const Vec& x) { return std::vector<Vec>{{4 * x[0] * (1 + sq(x[0])), 2 * x[1]}}; };
  p.xstar = {0, std::sqrt(3.0)};
  p.fstar = -std::sqrt(3.0);
  return p;
}

Problem hs21() {
  Problem p;
  // The published start (-1, -1) lies below the lower bound of x1; from
  // there the first line search leaves the bounds again and the bound rows
  // then force uphill directions (the run ends with MODE 8), so the start is
  // moved into the bounds.
  p.name = "HS21 (start moved into the bounds)";
  p.nvar = 2;
  p.ncon = 1;
  p.x0 = {10, 10};
  p.xlow = {2, -50};
  p.xupp = {50, 50};
  p.f = [](const Vec& x) { return 0.01 * sq(x[0]) + sq(x[1]) - 100; };
  p.grad = [](const Vec& x) { return Vec{0.02 * x[0], 2 * x[1]}; };
  p.con = [](const Vec& x) { return Vec{10 * x[0] - x[1] - 10}; };
  p.jac = [](const Vec&) { return std::vector<Vec>{{10, -1}}; };
  p.xstar = {2, 0};
  p.fstar = -99.96;
  return p;
}

Problem hs48() {
  Problem p;
  p.name = "HS48";
  p.nvar = 5;
  p.ncon = 2;
  p.neqc = 2;
  p.x0 = {3, 5, -3, 2, -2};
  p.xlow = Vec(5, NaN);
  p.xupp = Vec(5, NaN);
  p.f = [](const Vec& x) { return sq(x[0] - 1) + sq(x[1] - x[2]) + sq(x[3] - x[4]); };
  p.grad = [](const Vec& x) {
    return Vec{2 * (x[0] - 1), 2 * (x[1] - x[2]), -2 * (x[1] - x[2]), 2 * (x[3] - x[4]),
               -2 * (x[3] - x[4])};
  };
  p.con = [](const Vec& x) {
    return Vec{x[0] + x[1] + x[2] + x[3] + x[4] - 5, x[2] - 2 * (x[3] + x[4]) + 3};
  };
  p.jac = [](const Vec&) { return std::vector<Vec>{{1, 1, 1, 1, 1}, {0, 0, 1, -2, -2}}; };
  p.xstar = Vec(5, 1.0);
  return p;
}

Problem hs71() {  // equality, inequality and bounds together
  Problem p;
  p.name = "HS71";
  p.nvar = 4;
  p.ncon = 2;
  p.neqc = 1;
  p.x0 = {1, 5, 5, 1};
  p.xlow = Vec(4, 1.0);
  p.xupp = Vec(4, 5.0);
  p.f = [](const Vec& x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; };
  p.grad = [](const Vec& x) {
    return Vec{x[3] * (2 * x[0] + x[1] + x[2]), x[0] * x[3], x[0] * x[3] + 1,
               x[0] * (x[0] + x[1] + x[2])};
  };
  p.con = [](const Vec& x) {
    return Vec{sq(x[0]) + sq(x[1]) + sq(x[2]) + sq(x[3]) - 40, x[0] * x[1] * x[2] * x[3] - 25};
  };
  p.jac = [](const Vec& x) {
    std::vector<Vec> a(2, Vec(4));
    for (int i = 0; i < 4; ++i) {
      a[0][i] = 2 * x[i];
      double prod = 1;
      for (int k = 0; k < 4; ++k)
        if (k != i) prod *= x[k];
      a[1][i] = prod;
    }
    return a;
  };
  p.xstar = {1, 4.7429994, 3.8211503, 1.3794082};
  p.fstar = 17.0140173;
  return p;
}

// min (x - 3)^2 subject to x^2 - 1 >= 0 from x = 0, where the constraint's
// gradient vanishes: the first linearisation 0*s - 1 >= 0 is inconsistent
// and only the relaxed subproblem yields a direction.
Problem degenerateStart() {
  Problem p;
  p.name = "degenerate start";
  p.nvar = 1;
  p.ncon = 1;
  p.x0 = {0};
  p.xlow = {-5};
  p.xupp = {5};
  p.f = [](const Vec& x) { return sq(x[0] - 3); };
  p.grad = [](const Vec& x) { return Vec{2 * (x[0] - 3)}; };
  p.con = [](const Vec& x) { return Vec{sq(x[0]) - 1}; };
  p.jac = [](const Vec& x) { return std::vector<Vec>{{2 * x[0]}}; };
  p.xstar = {3};
  return p;
}

// ---------------------------------------------------------------------------

std::vector<Problem> literatureProblems() {
  return {
      rosenbrock("HS1 (Rosenbrock, x2 >= -1.5, other bounds NaN)", {-2, 1}, {NaN, -1.5},
                 {NaN, NaN}, {1, 1}, 0),
      rosenbrock("HS2 (Rosenbrock, active bound x2 >= 1.5)", {-2, 1}, {NaN, 1.5}, {NaN, NaN},
                 {1.2243707487363524, 1.5}, 0.0504261879),
      rosenbrock("Rosenbrock without any bound", {-1.2, 1}, {NaN, NaN}, {NaN, NaN}, {1, 1}, 0),
      rosenbrock("Rosenbrock in a box", {-1.2, 1}, {-2, -2}, {2, 2}, {1, 1}, 0),
      hs4(), hs5(), hs6(), hs7(), hs21(), hs28(), hs35(), hs48(), hs71(), degenerateStart(),
  };
}

void expectSolved(const Problem& p, const Outcome& r, double xtol) {
  EXPECT_EQ(r.mode, 0);
  ASSERT_EQ(r.x.size(), p.xstar.size());
  for (std::size_t i = 0; i < p.xstar.size(); ++i) {
    EXPECT_NEAR(r.x[i], p.xstar[i], xtol) << "x" << i + 1;
  }
  EXPECT_NEAR(r.f, p.fstar, 1e-6 * (1 + std::fabs(p.fstar)));
}

TEST(SqpLiterature, BacktrackingSearchReachesPublishedOptima) {
  for (const Problem& p : literatureProblems()) {
    SCOPED_TRACE(p.name);
    const Outcome r = solve(p, 1e-9);
    expectSolved(p, r, 1e-4);
    // From a start within the bounds every trial point stays within them.
    if (within(p, p.x0)) {
      EXPECT_TRUE(r.trialsWithinBounds);
    }
  }
}

TEST(SqpLiterature, DerivativeFreeSearchReachesPublishedOptima) {
  for (const Problem& p : literatureProblems()) {
    SCOPED_TRACE(p.name);
    const Outcome r = solve(p, -1e-9);
    expectSolved(p, r, 1e-4);
    EXPECT_EQ(r.acc, 1e-9);  // stored back as its absolute value
  }
}

// ---------------------------------------------------------------------------
// The protocol, traced by hand.

// (x - 1)^2 on [0, 3] from x = 0: the model with B = 1 gives the step 2; the
// full step has no decrease, the quadratic fit halves it and lands on 1;
// the update with s = 1, y = 2 makes B = 2, and the next subproblem gives a
// zero step: converged.
TEST(SqpProtocol, WorkedExampleExits) {
  const Problem p = parabola();
  Driver d(p, 1e-9, 100, {.lenwork = 411});
  EXPECT_EQ(d.step(), 1);
  EXPECT_EQ(d.x()[0], 2.0);
  EXPECT_EQ(d.step(), 1);
  EXPECT_EQ(d.x()[0], 1.0);
  EXPECT_EQ(d.step(), -1);
  EXPECT_EQ(d.step(), 0);
  EXPECT_EQ(d.x()[0], 1.0);
  EXPECT_EQ(d.iter(), 2);
  const auto L = vrfb::sqp::sqpWorkLayout(1, 1);
  EXPECT_EQ(d.work()[L.LFAC - 1], 2.0);  // D(1) of the factor
}

// The quasi-Newton update after the first step from the identity factor,
// on f = (a x1^2 + x2^2)/2 without bounds: the step s is the full model step
// -grad f, y the change of the gradient. When s'y falls below 0.2 s's (the
// curvature a along x1 is small), y is replaced by the damped
// eta = theta y + (1 - theta) s with s'eta = 0.2 s's; otherwise eta = y.
// The factor must hold B = I - s s'/(s's) + eta eta'/(s'eta), which also
// satisfies the secant condition B s = eta.
TEST(SqpProtocol, DampedUpdateAfterTheFirstStep) {
  struct Case {
    const char* name;
    double a;
    Vec x0;
    bool damped;
  };
  const Case cases[] = {
      {"s'y = 0.109 s's: damped", 0.1, {10, 0.1}, true},
      {"s'y = 0.05 s's: damped", 0.05, {10, 0}, true},
      {"s'y = 0.99 s's: plain update", 0.1, {1, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Problem p;
    p.nvar = 2;
    p.x0 = c.x0;
    p.xlow = Vec(2, NaN);
    p.xupp = Vec(2, NaN);
    const double a = c.a;
    p.f = [a](const Vec& x) { return (a * sq(x[0]) + sq(x[1])) / 2; };
    p.grad = [a](const Vec& x) { return Vec{a * x[0], x[1]}; };
    Driver d(p, 1e-9, 50);
    ASSERT_EQ(d.step(), 1);   // the full step
    ASSERT_EQ(d.step(), -1);  // accepted
    ASSERT_EQ(d.step(), 1);   // updated, and the next trial point
    const Vec x1 = d.iterates().at(0);
    const Vec s = {x1[0] - c.x0[0], x1[1] - c.x0[1]};
    const Vec g0 = p.grad(c.x0), g1 = p.grad(x1);
    const Vec y = {g1[0] - g0[0], g1[1] - g0[1]};
    const double ss = s[0] * s[0] + s[1] * s[1];
    const double sy = s[0] * y[0] + s[1] * y[1];
    ASSERT_EQ(sy < 0.2 * ss, c.damped);
    const double theta = c.damped ? 0.8 * ss / (ss - sy) : 1.0;
    const Vec eta = {theta * y[0] + (1 - theta) * s[0], theta * y[1] + (1 - theta) * s[1]};
    const double seta = s[0] * eta[0] + s[1] * eta[1];
    double expected[2][2];
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        expected[i][j] = (i == j ? 1.0 : 0.0) - s[i] * s[j] / ss + eta[i] * eta[j] / seta;

    // B = L D L' from the packed factor (D1, L21, D2).
    const auto L = vrfb::sqp::sqpWorkLayout(1, 2);
    const double d1 = d.work()[L.LFAC - 1], l21 = d.work()[L.LFAC], d2 = d.work()[L.LFAC + 1];
    const double B[2][2] = {{d1, l21 * d1}, {l21 * d1, l21 * l21 * d1 + d2}};
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        EXPECT_NEAR(B[i][j], expected[i][j], 1e-12) << "B(" << i + 1 << ", " << j + 1 << ")";
      }
      EXPECT_NEAR(B[i][0] * s[0] + B[i][1] * s[1], eta[i], 1e-12) << "(B s)(" << i + 1 << ")";
    }
  }
}

TEST(SqpProtocol, NaNMeritIsInsufficientDecreaseAndCutsTheStepToATenth) {
  Problem p = parabola();
  p.f = [](const Vec& x) { return x[0] == 2.0 ? NaN : sq(x[0] - 1); };
  Driver d(p, 1e-9, 100, {.lenwork = 411});
  EXPECT_EQ(d.step(), 1);
  EXPECT_EQ(d.x()[0], 2.0);
  EXPECT_EQ(d.step(), 1);
  EXPECT_DOUBLE_EQ(d.x()[0], 0.2);
}

TEST(SqpProtocol, BacktrackingEvaluatesAtMostElevenTrialPoints) {
  // Every point but the start is far uphill: each factor is cut to 0.1 and
  // the eleventh trial point is taken anyway.
  Problem p = parabola();
  p.f = [](const Vec& x) { return x[0] == 0.0 ? 1.0 : 1.0e30; };
  Driver d(p, 1e-9, 100, {.lenwork = 411});
  int trials = 0;
  double step = 2.0;
  while (d.step() == 1) {
    ++trials;
    EXPECT_DOUBLE_EQ(d.x()[0], step);
    step *= 0.1;
    ASSERT_LE(trials, 11);
  }
  EXPECT_EQ(trials, 11);
}

TEST(SqpProtocol, IterationLimitZeroStopsAtOnce) {
  const Problem p = parabola();
  Driver d(p, 1e-9, 0, {.lenwork = 411});
  EXPECT_EQ(d.step(), 9);
  EXPECT_EQ(d.iter(), 1);
  EXPECT_EQ(d.x()[0], 0.0);
}

TEST(SqpProtocol, RepeatedNonDescentEndsOnTheFifthEvent) {
  // min x on [1, 2] from x = 0: the bound forces the step +1, uphill, every
  // time; five resets later the relaxed test fails (the slope stays 1).
  Problem p = parabola();
  p.xlow = {1};
  p.xupp = {2};
  p.f = [](const Vec& x) { return x[0]; };
  p.grad = [](const Vec&) { return Vec{1}; };
  Driver d(p, 1e-9, 100, {.lenwork = 411});
  EXPECT_EQ(d.step(), 8);
  EXPECT_EQ(d.iter(), 5);
  EXPECT_EQ(d.x()[0], 0.0);
}

TEST(SqpProtocol, StartBelowALowerBoundStepsIntoTheBounds) {
  // (x - 2.5)^2 on [2, 3] from 0: the step bounds are [2, 3] (the lower one
  // positive), the model step 5 is clipped to 3 and the full step lands on
  // the upper bound; the run then converges inside.
  Problem p = parabola();
  p.xlow = {2};
  p.xupp = {3};
  p.f = [](const Vec& x) { return sq(x[0] - 2.5); };
  p.grad = [](const Vec& x) { return Vec{2 * (x[0] - 2.5)}; };
  Driver d(p, 1e-9, 100, {.lenwork = 411});
  EXPECT_EQ(d.step(), 1);
  EXPECT_EQ(d.x()[0], 3.0);
  EXPECT_EQ(d.run(), 0);
  EXPECT_NEAR(d.x()[0], 2.5, 1e-9);
  EXPECT_TRUE(trialsWithinBounds(p, d));
}

TEST(SqpProtocol, TwoRunsSideBySideMatchSeparateRuns) {
  const Problem a = hs71();
  const Problem b = rosenbrock("Rosenbrock", {-1.2, 1}, {-2, -2}, {2, 2}, {1, 1}, 0);
  const Outcome ra = solve(a, 1e-9);
  const Outcome rb = solve(b, -1e-9);
  Driver da(a, 1e-9, 200);
  Driver db(b, -1e-9, 200);
  bool aBusy = true, bBusy = true;
  while (aBusy || bBusy) {
    if (aBusy) aBusy = std::abs(da.step()) == 1;
    if (bBusy) bBusy = std::abs(db.step()) == 1;
  }
  EXPECT_EQ(da.x(), ra.x);
  EXPECT_EQ(da.iter(), ra.iter);
  EXPECT_EQ(db.x(), rb.x);
  EXPECT_EQ(db.iter(), rb.iter);
}

// ---------------------------------------------------------------------------
// Workspace.

TEST(SqpWorkspace, TestedLengthsAndCombinedCode) {
  EXPECT_EQ(vrfb::sqp::sqpWorkTested(0, 0, 5), 411);
  EXPECT_EQ(vrfb::sqp::sqpJworkNeeded(0, 0, 5), 12);
  // The full length exceeds the tested one by twice the unused rows.
  for (int ncon : {0, 1, 3}) {
    for (int neqc = 0; neqc <= ncon; ++neqc) {
      for (int extra : {0, 1, 4}) {
        const int ldcon = std::max(1, ncon) + extra;
        EXPECT_EQ(vrfb::sqp::sqpWorkNeeded(ncon, neqc, ldcon, 4),
                  vrfb::sqp::sqpWorkTested(ncon, neqc, 4) + 2 * (ldcon - ncon))
            << ncon << " " << neqc << " " << ldcon;
      }
    }
  }
}

TEST(SqpWorkspace, TooShortWorkspaceReturnsTheCodeAndChangesNothing) {
  Problem p;
  p.nvar = 5;
  p.x0 = {1, 2, 3, 4, 5};
  p.xlow = Vec(5, 0.0);
  p.xupp = Vec(5, 10.0);
  p.f = [](const Vec& x) { return sq(x[0]); };
  p.grad = [](const Vec& x) { return Vec{2 * x[0], 0, 0, 0, 0}; };
  struct Case {
    int lenwork, lenjwork, mode;
  };
  for (const Case c : {Case{410, 12, 411012}, Case{411, 11, 411012}, Case{5, 1, 411012}}) {
    Vec x = p.x0, grad = {2, 0, 0, 0, 0, 0}, cval = {0}, cjac(6, 0.0);
    Vec work(c.lenwork, 7.0);
    std::vector<int> jwork(c.lenjwork, 7);
    double acc = -1e-9;
    int iter = 50, mode = 0;
    SqpState state;
    SQPOPT(0, 0, 1, 5, x.data(), p.xlow.data(), p.xupp.data(), 1.0, cval.data(), grad.data(),
           cjac.data(), acc, iter, mode, work.data(), c.lenwork, jwork.data(), c.lenjwork, state);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(x, p.x0);
    EXPECT_EQ(acc, -1e-9);
    EXPECT_EQ(iter, 50);
    EXPECT_EQ(work, Vec(c.lenwork, 7.0));
    EXPECT_EQ(jwork, std::vector<int>(c.lenjwork, 7));
  }
  // The tested length itself proceeds.
  Driver d(p, 1e-9, 50, {.lenwork = 411});
  EXPECT_EQ(d.step(), 1);
}

// A leading dimension above NCON leaves WORK 2*(LDCON - NCON) short of what
// the relaxed subproblem needs when only the tested length is passed. The run
// must then stop with the code of the full length instead of running past
// the end (the workspaces here are exactly as long as passed, so
// AddressSanitizer sees any overrun).
TEST(SqpWorkspace, RelaxedSubproblemNeverRunsPastTheWorkspace) {
  // Five variables, bounds only, LDCON = 1; the bounds of x1 cross, so the
  // subproblem is incompatible and only relaxing could help (it cannot).
  Problem crossed;
  crossed.nvar = 5;
  crossed.x0 = Vec(5, 1.0);
  crossed.xlow = {2, 0, 0, 0, 0};
  crossed.xupp = {0, 5, 5, 5, 5};
  crossed.f = [](const Vec& x) { return sq(x[1]); };
  crossed.grad = [](const Vec& x) { return Vec{0, 2 * x[1], 0, 0, 0}; };
  {
    Driver d(crossed, 1e-9, 50, {.lenwork = 411});
    EXPECT_EQ(d.step(), 413012);
    EXPECT_EQ(d.x(), crossed.x0);
  }
  {
    Driver d(crossed, 1e-9, 50, {.lenwork = 413});
    EXPECT_EQ(d.step(), 4);  // six relaxed solves, all incompatible
    const auto L = vrfb::sqp::sqpWorkLayout(1, 5);
    EXPECT_EQ(d.work()[L.RELAXWT - 1], 1.0e8);  // the relaxation weight behind the factor
  }

  // A general constraint stored with LDCON = 3: the relaxed solve is needed
  // at the start and succeeds once the workspace has its full length.
  const Problem p = degenerateStart();
  const int tested = vrfb::sqp::sqpWorkTested(1, 0, 1);
  const int full = vrfb::sqp::sqpWorkNeeded(1, 0, 3, 1);
  ASSERT_EQ(full, tested + 4);
  {
    Driver d(p, 1e-9, 50, {.ldcon = 3, .lenwork = tested});
    EXPECT_EQ(d.step(), 1000 * full + 10);  // JWORK needs 5, written as at least 10
  }
  {
    Driver d(p, 1e-9, 50, {.ldcon = 3, .lenwork = full});
    EXPECT_EQ(d.run(), 0);
    EXPECT_NEAR(d.x()[0], 3.0, 1e-6);
  }
  // A leading dimension so large that even the fixed arrays exceed the
  // tested length is refused at entry.
  {
    Problem q = parabola();
    const int big = vrfb::sqp::sqpWorkTested(0, 0, 1);
    Driver d(q, 1e-9, 50, {.ldcon = big, .lenwork = big});
    EXPECT_EQ(d.step(), 1000 * vrfb::sqp::sqpWorkNeeded(0, 0, big, 1) + 10);
  }
}

// More equalities than variables: the subproblem is refused with MODE 2 within
// the tested length, although assembling it would need more than that.
TEST(SqpWorkspace, MoreEqualitiesThanVariablesGiveMode2) {
  Problem q = parabola();
  q.ncon = 6;
  q.neqc = 6;
  q.con = [](const Vec& x) {
    Vec c(6);
    for (int j = 0; j < 6; ++j) c[j] = x[0] - j;
    return c;
  };
  q.jac = [](const Vec&) { return std::vector<Vec>(6, Vec{1}); };
  const int tested = vrfb::sqp::sqpWorkTested(6, 6, 1);
  Driver d(q, 1e-9, 50, {.lenwork = tested});
  EXPECT_EQ(d.step(), 2);
  EXPECT_EQ(d.x()[0], 0.0);
}

}  // namespace
