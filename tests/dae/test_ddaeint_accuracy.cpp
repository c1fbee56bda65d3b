// Integrations of problems with known solutions through DDAEINT: the global
// error follows the tolerance, the stiff Robertson kinetics with its
// conservation law, consistent initial values, and the four direct matrix
// kinds agreeing on a banded system.
#include <cmath>
#include <vector>

#include "dae/slots.h"
#include "test_ddaeint_support.h"

namespace vrfb::dae::testing {
namespace {

// Oscillator with an algebraic output: y1' = y2, y2' = -y1, 0 = y3 - y1 - y2.
// y = (cos t, -sin t, cos t - sin t).
void oscillator(double t, double* y, double* yp, double, double* delta, int&, double*, int*,
                void*) {
  (void)t;
  delta[0] = yp[0] - y[1];
  delta[1] = yp[1] + y[0];
  delta[2] = y[2] - y[0] - y[1];
}
void oscillatorExact(double t, double* y, double* yp) {
  y[0] = std::cos(t);
  y[1] = -std::sin(t);
  y[2] = std::cos(t) - std::sin(t);
  yp[0] = -std::sin(t);
  yp[1] = -std::cos(t);
  yp[2] = -std::sin(t) - std::cos(t);
}

// Forced linear index-1 system: y1' = -y1 + y2, 0 = y2 - sin t;
// y1 = 1.5 exp(-t) + (sin t - cos t)/2.
void forced(double t, double* y, double* yp, double, double* delta, int&, double*, int*, void*) {
  delta[0] = yp[0] + y[0] - y[1];
  delta[1] = y[1] - std::sin(t);
}
void forcedExact(double t, double* y, double* yp) {
  y[0] = 1.5 * std::exp(-t) + 0.5 * (std::sin(t) - std::cos(t));
  y[1] = std::sin(t);
  yp[0] = -1.5 * std::exp(-t) + 0.5 * (std::cos(t) + std::sin(t));
  yp[1] = std::cos(t);
}

// Largest error of the oscillator over the outputs t = 1, ..., 10.
double oscillatorError(double tol) {
  Integration run(3);
  oscillatorExact(0.0, run.y.data(), run.yp.data());
  run.rtol.assign(3, tol);
  run.atol.assign(3, tol);
  run.INFO(info::TOL_VECTORS) = 1;
  double worst = 0.0;
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(run.call(oscillator, k), 3);
    EXPECT_EQ(run.t, k);
    double y[3], yp[3];
    oscillatorExact(k, y, yp);
    for (int i = 0; i < 3; ++i) worst = std::max(worst, std::fabs(run.y[i] - y[i]));
  }
  return worst;
}

TEST(DdaeintAccuracy, GlobalErrorFollowsTheTolerance) {
  const double e4 = oscillatorError(1e-4);
  const double e6 = oscillatorError(1e-6);
  const double e8 = oscillatorError(1e-8);
  EXPECT_LT(e4, 100 * 1e-4);
  EXPECT_LT(e6, 100 * 1e-6);
  EXPECT_LT(e8, 100 * 1e-8);
  // Tightening the tolerance by 10^4 must buy at least two orders.
  EXPECT_LT(e8, e4 / 100);
  EXPECT_LT(e6, e4 / 10);
}

// Robertson's stiff kinetics with the conservation law as the algebraic
// equation. References computed independently with a fifth-order implicit
// Runge-Kutta method on a fine grid.
void robertson(double, double* y, double* yp, double, double* delta, int&, double*, int*, void*) {
  delta[0] = yp[0] + 0.04 * y[0] - 1.0e4 * y[1] * y[2];
  delta[1] = yp[1] - 0.04 * y[0] + 1.0e4 * y[1] * y[2] + 3.0e7 * y[1] * y[1];
  delta[2] = y[0] + y[1] + y[2] - 1.0;
}

TEST(DdaeintAccuracy, RobertsonMatchesReferenceAndConservesMass) {
  Integration run(3);
  run.y = {1.0, 0.0, 0.0};
  run.yp = {-0.04, 0.04, 0.0};
  run.INFO(info::TOL_VECTORS) = 1;
  run.rtol.assign(3, 1e-6);
  run.atol = {1e-8, 1e-12, 1e-8};
  struct Ref {
    double t, y1, y2, y3, rel;
  };
  const Ref refs[] = {
      {40.0, 7.158270687194459e-01, 9.185534764559501e-06, 2.841637457457859e-01, 2e-5},
      {4.0e5, 4.938274520983524e-03, 1.984994087955865e-08, 9.950617056290799e-01, 5e-5},
  };
  double tout = 0.4;
  for (const Ref& ref : refs) {
    for (; tout <= ref.t; tout *= 10.0) {
      ASSERT_EQ(run.call(robertson, tout), 3) << "tout " << tout;
      EXPECT_NEAR(run.y[0] + run.y[1] + run.y[2], 1.0, 1e-13) << "tout " << tout;
    }
    EXPECT_EQ(run.t, ref.t);
    EXPECT_TRUE(relClose(run.y[0], ref.y1, ref.rel));
    EXPECT_TRUE(relClose(run.y[1], ref.y2, ref.rel));
    EXPECT_TRUE(relClose(run.y[2], ref.y3, ref.rel));
  }
  EXPECT_GT(run.IWORK(iw::NSTEPS), 0);
  EXPECT_GT(run.IWORK(iw::NRESEVAL), run.IWORK(iw::NSTEPS));
  EXPECT_GT(run.IWORK(iw::NMATEVAL), 0);
  EXPECT_GE(run.IWORK(iw::NNEWTON), run.IWORK(iw::NSTEPS));
}

// INFO(11) = 1: the algebraic component and the derivatives of the
// differential ones are computed; the differential values stay; the
// algebraic component's derivative restarts from 0 for the second pass.
TEST(DdaeintAccuracy, InitialValuesFromDifferentialComponents) {
  const double t0 = 0.5;
  Integration run(3);
  run.t = t0;
  run.y = {std::cos(t0), -std::sin(t0), 7.0};
  run.yp = {3.0, 3.0, 3.0};
  const std::vector<double> y0 = run.y;
  run.INFO(info::INITIAL_VALUES) = 1;
  run.INFO(info::STOP_AFTER_IC) = 1;
  run.IWORK(iw::FIXED + 1) = 2;
  run.IWORK(iw::FIXED + 2) = 1;
  run.IWORK(iw::FIXED + 3) = -1;
  ASSERT_EQ(run.call(oscillator, 2.0), 4);
  double y[3], yp[3];
  oscillatorExact(t0, y, yp);
  EXPECT_EQ(run.INFO(info::CALL), 0);
  EXPECT_EQ(run.t, t0);
  EXPECT_EQ(run.y[0], y0[0]);
  EXPECT_EQ(run.y[1], y0[1]);
  // Converged to the initial-value bound, with a difference-quotient matrix.
  EXPECT_TRUE(relClose(run.y[2], y[2], 1e-7));
  EXPECT_TRUE(relClose(run.yp[0], yp[0], 1e-7));
  EXPECT_TRUE(relClose(run.yp[1], yp[1], 1e-7));
  EXPECT_EQ(run.yp[2], 0.0);

  // Without the stop the integration goes on from the computed values.
  run.INFO(info::STOP_AFTER_IC) = 0;
  run.y = y0;
  run.yp = {3.0, 3.0, 3.0};
  ASSERT_EQ(run.call(oscillator, 2.0), 3);
  oscillatorExact(2.0, y, yp);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(run.y[i], y[i], 1e-4);
}

// INFO(11) = 2: Y is computed from the caller's YPRIME, which both passes
// use and which comes back unchanged.
TEST(DdaeintAccuracy, InitialValuesFromDerivatives) {
  const double t0 = 0.5;
  Integration run(2);
  run.t = t0;
  double y[2], yp[2];
  forcedExact(t0, y, yp);
  run.y = {0.0, 0.0};
  run.yp = {yp[0], yp[1]};
  run.INFO(info::INITIAL_VALUES) = 2;
  run.INFO(info::STOP_AFTER_IC) = 1;
  ASSERT_EQ(run.call(forced, 3.0), 4);
  EXPECT_EQ(run.yp[0], yp[0]);
  EXPECT_EQ(run.yp[1], yp[1]);
  EXPECT_TRUE(relClose(run.y[0], y[0], 1e-7));
  EXPECT_TRUE(relClose(run.y[1], y[1], 1e-7));

  run.INFO(info::STOP_AFTER_IC) = 0;
  run.y = {0.0, 0.0};
  run.yp = {yp[0], yp[1]};
  ASSERT_EQ(run.call(forced, 3.0), 3);
  forcedExact(3.0, y, yp);
  EXPECT_NEAR(run.y[0], y[0], 1e-4);
  EXPECT_NEAR(run.y[1], y[1], 1e-6);
}

// Semi-discrete heat equation y' = K y with K tridiagonal; its solution
// from a discrete sine mode is that mode decaying at its eigenvalue.
constexpr int kHeatN = 12;
constexpr double kPi = 3.14159265358979323846;
void heat(double, double* y, double* yp, double, double* delta, int&, double*, int*, void*) {
  for (int i = 0; i < kHeatN; ++i) {
    const double left = i > 0 ? y[i - 1] : 0.0;
    const double right = i + 1 < kHeatN ? y[i + 1] : 0.0;
    delta[i] = yp[i] - (left - 2.0 * y[i] + right);
  }
}
double heatRate() { return 2.0 - 2.0 * std::cos(kPi / (kHeatN + 1)); }

// dF/dy + CJ dF/dy' for the dense (banded = false) or band storage.
struct HeatJac {
  bool banded;
  void operator()(double, double*, double*, double* pd, double cj, double*, int*, void*,
                  int&) const {
    auto set = [&](int i, int j, double v) {  // 1-based row i, column j
      if (banded) {
        pd[(i - j + 3 - 1) + (j - 1) * 4] = v;  // row i-j+ML+MU+1 of leading dimension 4
      } else {
        pd[(i - 1) + (j - 1) * kHeatN] = v;
      }
    };
    for (int j = 1; j <= kHeatN; ++j) {
      set(j, j, 2.0 + cj);
      if (j > 1) set(j - 1, j, -1.0);
      if (j < kHeatN) set(j + 1, j, -1.0);
    }
  }
};

TEST(DdaeintAccuracy, DenseAndBandedMatrixKindsAgree) {
  struct Case {
    int jac_kind;
    int storage;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  std::vector<std::vector<double>> results;
  for (const Case& c : cases) {
    Integration run(kHeatN);
    for (int i = 0; i < kHeatN; ++i) {
      run.y[i] = std::sin(kPi * (i + 1) / (kHeatN + 1));
      run.yp[i] = -heatRate() * run.y[i];
    }
    run.INFO(info::JAC_KIND) = c.jac_kind;
    run.INFO(info::MATRIX_STORAGE) = c.storage;
    run.IWORK(iw::ML) = 1;
    run.IWORK(iw::MU) = 1;
    const HeatJac jac{c.storage == 1};
    for (double tout : {0.5, 1.0, 2.0}) {
      ASSERT_EQ(run.callWithJac(heat, jac, tout), 3);
    }
    EXPECT_EQ(run.IWORK(iw::MATKIND), c.storage == 1 ? 6 - c.jac_kind : 2 - c.jac_kind);
    const double decay = std::exp(-heatRate() * 2.0);
    for (int i = 0; i < kHeatN; ++i) {
      EXPECT_NEAR(run.y[i], decay * std::sin(kPi * (i + 1) / (kHeatN + 1)), 2e-5);
    }
    results.push_back(run.y);
  }
  // The methods differ only in how the Newton matrix is formed and stored.
  for (std::size_t c = 1; c < results.size(); ++c) {
    for (int i = 0; i < kHeatN; ++i) EXPECT_NEAR(results[c][i], results[0][i], 1e-7);
  }
}

}  // namespace
}  // namespace vrfb::dae::testing
