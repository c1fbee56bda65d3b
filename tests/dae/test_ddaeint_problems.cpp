// Classic DAE test problems with known solutions through DDAEINT: decay in
// both directions of time, an index-1 pendulum with its invariants, Robertson
// with an exact Jacobian at a tight tolerance, banded chains with closed-form
// solutions for lower and upper bands, the order of convergence of the
// order-1 and order-2 formulas, and the bookkeeping of the counters.
#include <cmath>
#include <string>
#include <vector>

#include "dae/slots.h"
#include "test_ddaeint_support.h"

namespace vrfb::dae::testing {
namespace {

// y1' = -y1, 0 = y2 - 2 y1: y = exp(-t) (1, 2), integrated forwards and
// backwards, scalar and vector tolerances, with and without TSTOP and HMAX.
void decay(double, double* y, double* yp, double, double* d, int&, double*, int*, void*) {
  d[0] = yp[0] + y[0];
  d[1] = y[1] - 2.0 * y[0];
}

TEST(DdaeintProblems, DecayInBothDirectionsOfTime) {
  struct Case {
    const char* name;
    double tend;
    int use_tstop;
    int use_hmax;
    int every_step;
  };
  const Case cases[] = {
      {"forwards", 4.0, 0, 0, 0},         {"backwards", -4.0, 0, 0, 0},
      {"backwards, TSTOP", -4.0, 1, 0, 0}, {"backwards, HMAX", -4.0, 0, 1, 0},
      {"backwards, every step", -4.0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    Integration run(2);
    run.y = {1.0, 2.0};
    run.yp = {-1.0, -2.0};
    run.rtol.assign(2, 1e-8);
    run.atol.assign(2, 1e-10);
    run.INFO(info::TOL_VECTORS) = 1;
    run.INFO(info::USE_TSTOP) = c.use_tstop;
    run.RWORK(rw::TSTOP) = c.tend;
    run.INFO(info::USE_HMAX) = c.use_hmax;
    run.RWORK(rw::HMAX) = 0.05;
    run.INFO(info::EVERY_STEP) = c.every_step;
    double last_h = 0.0;
    for (int k = 1; k <= 8; ++k) {
      const double tout = c.tend * k / 8.0;
      do {
        const int idid = run.call(decay, tout);
        ASSERT_GT(idid, 0) << c.name;
        // Every returned point lies between the start and TOUT.
        EXPECT_LE(std::fabs(run.t), std::fabs(tout)) << c.name;
        EXPECT_TRUE(relClose(run.y[0], std::exp(-run.t), 1e-6)) << c.name << " t " << run.t;
        EXPECT_TRUE(relClose(run.yp[0], -std::exp(-run.t), 1e-4)) << c.name << " t " << run.t;
        EXPECT_TRUE(relClose(run.y[1], 2.0 * run.y[0], 1e-9)) << c.name;
        last_h = run.RWORK(rw::HPREV);
        EXPECT_EQ(last_h < 0.0, c.tend < 0.0) << c.name;
        if (c.use_hmax == 1) {
          EXPECT_LE(std::fabs(last_h), 0.05) << c.name;
        }
      } while (run.idid == 1);
      EXPECT_EQ(run.idid, c.use_tstop == 1 && k == 8 ? 2 : 3) << c.name;
      EXPECT_EQ(run.t, tout) << c.name;
    }
    if (c.use_tstop == 1) {
      EXPECT_EQ(run.RWORK(rw::TCUR), c.tend) << c.name;
    }
  }
}

// Scalar tolerances and vectors holding the same values give the same
// integration bit for bit; a vector with one component tighter changes it.
TEST(DdaeintProblems, ScalarAndVectorTolerances) {
  auto integrate = [](int vectors, double rtol2) {
    Integration run(2);
    run.y = {1.0, 2.0};
    run.yp = {-1.0, -2.0};
    run.INFO(info::TOL_VECTORS) = vectors;
    run.rtol = {1e-5, rtol2};
    run.atol = {1e-7, 1e-7};
    EXPECT_EQ(run.call(decay, 3.0), 3);
    return run;
  };
  Integration scalar = integrate(0, 1.0);  // element 2 must not be read
  Integration vector = integrate(1, 1e-5);
  EXPECT_EQ(scalar.y, vector.y);
  EXPECT_EQ(scalar.iwork, vector.iwork);
  Integration tighter = integrate(1, 1e-9);
  EXPECT_GT(tighter.IWORK(iw::NSTEPS), vector.IWORK(iw::NSTEPS));
  EXPECT_LT(std::fabs(tighter.y[0] - std::exp(-3.0)), std::fabs(vector.y[0] - std::exp(-3.0)));
}

// Pendulum of length 1 in an index-1 form: x' = u, y' = v, u' = -l x,
// v' = -l y - g, 0 = u^2 + v^2 - l (x^2 + y^2) - g y. The exact flow keeps
// x^2 + y^2 = 1, x u + y v = 0 and the energy (u^2 + v^2)/2 + g y; the
// multiplier l and all derivatives come from the initial-value computation.
constexpr double kG = 9.81;
void pendulum(double, double* y, double* yp, double, double* d, int&, double*, int*, void*) {
  d[0] = yp[0] - y[2];
  d[1] = yp[1] - y[3];
  d[2] = yp[2] + y[4] * y[0];
  d[3] = yp[3] + y[4] * y[1] + kG;
  d[4] = y[2] * y[2] + y[3] * y[3] - y[4] * (y[0] * y[0] + y[1] * y[1]) - kG * y[1];
}

// Start at the angle a = 0.6 with angular speed 1, the derivatives unknown
// and the multiplier guessed as 1. (The difference increment of an unknown
// whose value and derivative are 0, as for a velocity at rest or a
// multiplier guessed as 0, is scaled by the absolute tolerance alone; once
// that is tight it drowns in a residual of size 1 and the initial-value
// matrix turns singular.)
constexpr double kAngle = 0.6;
Integration pendulumStart(double tol) {
  Integration run(5);
  const double a = kAngle;
  run.y = {std::sin(a), -std::cos(a), std::cos(a), std::sin(a), 1.0};
  run.yp = {0.0, 0.0, 0.0, 0.0, 0.0};
  run.rtol.assign(5, tol);
  run.atol.assign(5, tol);
  run.INFO(info::INITIAL_VALUES) = 1;
  for (int i = 1; i <= 4; ++i) run.IWORK(iw::FIXED + i) = 1;
  run.IWORK(iw::FIXED + 5) = -1;
  return run;
}

struct Drift {
  double length, tangency, energy;
};

Drift pendulumDrift(double tol) {
  Integration run = pendulumStart(tol);
  const double e0 = 0.5 - kG * std::cos(kAngle);
  Drift worst{0.0, 0.0, 0.0};
  for (int k = 1; k <= 20; ++k) {
    EXPECT_EQ(run.call(pendulum, 0.5 * k), 3);
    const double* y = run.y.data();
    worst.length = std::max(worst.length, std::fabs(y[0] * y[0] + y[1] * y[1] - 1.0));
    worst.tangency = std::max(worst.tangency, std::fabs(y[0] * y[2] + y[1] * y[3]));
    worst.energy = std::max(
        worst.energy, std::fabs(0.5 * (y[2] * y[2] + y[3] * y[3]) + kG * y[1] - e0));
  }
  return worst;
}

TEST(DdaeintProblems, PendulumKeepsItsInvariants) {
  // The computed multiplier l = 1 + g cos(a) and the accelerations -l (x, y) - (0, g).
  {
    Integration run = pendulumStart(1e-6);
    run.INFO(info::STOP_AFTER_IC) = 1;
    ASSERT_EQ(run.call(pendulum, 10.0), 4);
    const double l = 1.0 + kG * std::cos(kAngle);
    EXPECT_TRUE(relClose(run.y[4], l, 1e-6));
    EXPECT_TRUE(relClose(run.yp[0], std::cos(kAngle), 1e-6));
    EXPECT_TRUE(relClose(run.yp[1], std::sin(kAngle), 1e-6));
    EXPECT_TRUE(relClose(run.yp[2], -l * std::sin(kAngle), 1e-6));
    EXPECT_TRUE(relClose(run.yp[3], l * std::cos(kAngle) - kG, 1e-6));
  }
  const Drift loose = pendulumDrift(1e-5);
  const Drift tight = pendulumDrift(1e-9);
  EXPECT_LT(loose.length, 1e-2);
  EXPECT_LT(loose.energy, 1e-1);
  EXPECT_LT(tight.length, 1e-6);
  EXPECT_LT(tight.tangency, 1e-5);
  EXPECT_LT(tight.energy, 1e-5);
  EXPECT_LT(tight.length, loose.length / 100);
  EXPECT_LT(tight.energy, loose.energy / 100);
}

// Robertson's kinetics as a DAE, to t = 1e11 with RTOL = 1e-8 and the exact
// iteration matrix (INFO(5) = 1); the mass balance is the algebraic equation.
// References: a high-accuracy integration (t = 40) and the published values
// of the standard stiff test set (t = 1e11). (Difference quotients cannot
// serve at these absolute tolerances: the increment of a component that
// starts at 0 scales with its absolute tolerance and vanishes in the mass
// balance next to y1 = 1.)
void robertson(double, double* y, double* yp, double, double* d, int&, double*, int*, void*) {
  d[0] = yp[0] + 0.04 * y[0] - 1.0e4 * y[1] * y[2];
  d[1] = yp[1] - 0.04 * y[0] + 1.0e4 * y[1] * y[2] + 3.0e7 * y[1] * y[1];
  d[2] = y[0] + y[1] + y[2] - 1.0;
}
void robertsonJac(double, double* y, double*, double* pd, double cj, double*, int*, void*,
                  int&) {
  auto a = [pd](int i, int j) -> double& { return pd[(i - 1) + 3 * (j - 1)]; };
  a(1, 1) = 0.04 + cj;
  a(1, 2) = -1.0e4 * y[2];
  a(1, 3) = -1.0e4 * y[1];
  a(2, 1) = -0.04;
  a(2, 2) = 1.0e4 * y[2] + 6.0e7 * y[1] + cj;
  a(2, 3) = 1.0e4 * y[1];
  a(3, 1) = 1.0;
  a(3, 2) = 1.0;
  a(3, 3) = 1.0;
}

TEST(DdaeintProblems, RobertsonWithExactJacobianAtTightTolerance) {
  struct Ref {
    double t, y1, y2, y3, rel, rel3;
  };
  const Ref refs[] = {
      {4.0e1, 7.158270687193941e-01, 9.185534764557338e-06, 2.841637457458413e-01, 1e-7, 1e-7},
      {1.0e11, 2.083340149701255e-08, 8.333360770334713e-14, 9.999999791665050e-01, 1e-5,
       1e-12},
  };
  Integration run(3);
  run.y = {1.0, 0.0, 0.0};
  run.yp = {-0.04, 0.04, 0.0};
  run.INFO(info::TOL_VECTORS) = 1;
  run.INFO(info::JAC_KIND) = 1;
  run.rtol.assign(3, 1e-8);
  run.atol = {1e-14, 1e-18, 1e-14};
  double tout = 0.4;
  for (const Ref& ref : refs) {
    for (; tout < ref.t; tout *= 10.0) {
      ASSERT_EQ(run.callWithJac(robertson, robertsonJac, tout), 3) << "tout " << tout;
      EXPECT_NEAR(run.y[0] + run.y[1] + run.y[2], 1.0, 1e-10) << "tout " << tout;
      EXPECT_GE(run.y[1], -1e-18) << "tout " << tout;
    }
    ASSERT_EQ(run.callWithJac(robertson, robertsonJac, ref.t), 3);
    if (tout == ref.t) tout *= 10.0;
    EXPECT_TRUE(relClose(run.y[0], ref.y1, ref.rel)) << "t " << ref.t;
    EXPECT_TRUE(relClose(run.y[1], ref.y2, ref.rel)) << "t " << ref.t;
    EXPECT_TRUE(relClose(run.y[2], ref.y3, ref.rel3)) << "t " << ref.t;
  }
  // The caller's matrix costs no residual evaluations: one per correction.
  EXPECT_GT(run.IWORK(iw::NMATEVAL), 0);
  EXPECT_EQ(run.IWORK(iw::NRESEVAL), run.IWORK(iw::NNEWTON));
}

// A chain y_i' = -y_i + y_{i-s} (lower band ML = s) or its mirror
// y_i' = -y_i + y_{i+s} (upper band MU = s) from a unit first (last) entry:
// the entry i steps down (up) the chain is t^i/i! exp(-t). Declared bands
// wider than the matrix's must give the same result.
constexpr int kChainN = 9;
struct Chain {
  int lower;  // s for a lower band, 0 for an upper band
  int upper;
  void operator()(double, double* y, double* yp, double, double* d, int&, double*, int*,
                  void*) const {
    for (int i = 0; i < kChainN; ++i) {
      double feed = 0.0;
      if (lower > 0 && i - lower >= 0) feed = y[i - lower];
      if (upper > 0 && i + upper < kChainN) feed = y[i + upper];
      d[i] = yp[i] + y[i] - feed;
    }
  }
};

TEST(DdaeintProblems, BandedChainsWithClosedFormSolutions) {
  struct Case {
    int lower, upper;  // the chain's band
    int ml, mu;        // the declared band (storage 1), or -1 for dense
  };
  const Case cases[] = {{1, 0, 1, 0}, {0, 1, 0, 1}, {2, 0, 2, 0}, {0, 2, 0, 2},
                        {1, 0, 2, 3}, {0, 2, 1, 2}, {2, 0, -1, -1}};
  for (const Case& c : cases) {
    const std::string name = "chain (" + std::to_string(c.lower) + "," +
                             std::to_string(c.upper) + ") band (" + std::to_string(c.ml) + "," +
                             std::to_string(c.mu) + ")";
    Integration run(kChainN);
    const int s = c.lower + c.upper;
    // Unit entries at the heads of the s sub-chains.
    for (int h = 0; h < s; ++h) run.y[c.lower > 0 ? h : kChainN - 1 - h] = 1.0;
    const Chain res{c.lower, c.upper};
    double d[kChainN];
    int ires = 0;
    std::vector<double> zero(kChainN, 0.0);
    res(0.0, run.y.data(), zero.data(), 0.0, d, ires, nullptr, nullptr, nullptr);
    for (int i = 0; i < kChainN; ++i) run.yp[i] = -d[i];
    run.rtol.assign(kChainN, 1e-8);
    run.atol.assign(kChainN, 1e-10);
    run.INFO(info::TOL_VECTORS) = 1;
    if (c.ml >= 0) {
      run.INFO(info::MATRIX_STORAGE) = 1;
      run.IWORK(iw::ML) = c.ml;
      run.IWORK(iw::MU) = c.mu;
    }
    ASSERT_EQ(run.call(res, 3.0), 3) << name;
    for (int i = 0; i < kChainN; ++i) {
      const int pos = c.lower > 0 ? i : kChainN - 1 - i;  // distance along the chain
      const int depth = pos / s;
      const double exact = std::pow(3.0, depth) / std::tgamma(depth + 1.0) * std::exp(-3.0);
      EXPECT_NEAR(run.y[i], exact, 1e-6) << name << " component " << i + 1;
    }
    if (c.ml >= 0) {
      // One residual per group of columns that share no row.
      const int groups = std::min(c.ml + c.mu + 1, kChainN);
      EXPECT_EQ(run.IWORK(iw::NRESEVAL),
                run.IWORK(iw::NNEWTON) + groups * run.IWORK(iw::NMATEVAL))
          << name;
    }
  }
}

// With the step size held fixed by H0 = HMAX = h and loose tolerances, the
// global error at t = 1 of y' = -y shrinks like h^p for the largest order p:
// order 1 behaves like backward Euler.
double fixedStepError(int maxord, double h) {
  Integration run(1);
  run.y[0] = 1.0;
  run.yp[0] = -1.0;
  run.rtol[0] = run.atol[0] = 0.5;
  run.INFO(info::USE_MAXORD) = 1;
  run.IWORK(iw::MAXORD) = maxord;
  run.INFO(info::USE_H0) = 1;
  run.RWORK(rw::H) = h;
  run.INFO(info::USE_HMAX) = 1;
  run.RWORK(rw::HMAX) = h;
  auto res = [](double, double* y, double* yp, double, double* d, int&, double*, int*, void*) {
    d[0] = yp[0] + y[0];
  };
  EXPECT_EQ(run.call(res, 1.0), 3);
  EXPECT_EQ(run.IWORK(iw::NSTEPS), static_cast<int>(std::lround(1.0 / h)));
  EXPECT_EQ(run.IWORK(iw::NERRFAIL), 0);
  return std::fabs(run.y[0] - std::exp(-1.0));
}

TEST(DdaeintProblems, GlobalErrorFollowsTheOrderOfTheFormula) {
  for (int maxord : {1, 2}) {
    const double e1 = fixedStepError(maxord, 1.0 / 64);
    const double e2 = fixedStepError(maxord, 1.0 / 128);
    const double e3 = fixedStepError(maxord, 1.0 / 256);
    const double expected = std::pow(2.0, maxord);
    EXPECT_NEAR(e1 / e2, expected, 0.1 * expected) << "MAXORD " << maxord;
    EXPECT_NEAR(e2 / e3, expected, 0.05 * expected) << "MAXORD " << maxord;
  }
  // Backward Euler's leading error at t = 1: h/2 * t exp(-t).
  EXPECT_TRUE(relClose(fixedStepError(1, 1.0 / 256), std::exp(-1.0) / 512, 0.01));
}

}  // namespace
}  // namespace vrfb::dae::testing
