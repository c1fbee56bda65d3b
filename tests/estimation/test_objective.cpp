// The objective and its forward-difference gradient, on small working
// folders read from a scratch directory.
#include "estimation/objective.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cell/reaction.h"
#include "estimation/run_inputs.h"
#include "scratch.h"

namespace vrfb::estimation {
namespace {

using test::InFolder;
using test::ScratchFolder;

const test::fs::path kSmall = test::fs::path(VRFB_TEST_DATA) / "small";

// The small folder's inputs, with changed files where a test needs them.
struct Folder {
  ScratchFolder scratch;
  RunDescription run;
  explicit Folder(const char* conditions = nullptr, const char* daeinput = nullptr) {
    scratch.copyFrom(kSmall);
    if (conditions != nullptr) scratch.write("Experimental conditions.txt", conditions);
    if (daeinput != nullptr) scratch.write("daeinput.txt", daeinput);
  }
  void read() {
    InFolder in(scratch.dir());
    auto e = readRunDescription(run);
    ASSERT_FALSE(e.has_value()) << e->text();
  }
};

double restored(double x, double lo, double hi) {
  const double h = (hi - lo) * kGradientStep;
  return (x + h) - h;
}

TEST(Objective, FailedSimulationScoresThePenaltyAndAFlatGradient) {
  Folder f(nullptr, "6\n1\n-1.0e-6\n1.0e-6\n");  // the integrator refuses RTOL < 0
  f.read();
  RunInputs& r = f.run.inputs;
  const RunInputs before = r;
  testing::internal::CaptureStdout();
  double fval = 0;
  ESTIMATE(r.X, r.P, r.N, r.measured, fval, f.run);
  double grad[5] = {1, 1, 1, 1, 1};
  MY_GRAD(r.X, r.XLOW, r.XUPP, fval, r.P, r.N, r.measured, grad, f.run);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(fval, 1.0e13);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(grad[k], 0.0) << k;
    EXPECT_EQ(r.X[k], restored(before.X[k], r.XLOW[k], r.XUPP[k])) << k;
  }
  // Each stage's failure shows its code: 2 stages x 6 simulations.
  std::size_t codes = 0;
  for (std::size_t p = out.find("\n          -33\n"); p != std::string::npos;
       p = out.find("\n          -33\n", p + 1)) {
    ++codes;
  }
  EXPECT_EQ(codes, 12u);
}

TEST(Objective, NanBaseValueGivesAZeroGradientWithoutSimulating) {
  // A description with no settings at all (NEQ 0): any simulation would stop
  // at its first check.
  const RunDescription none;
  double x[5] = {20, 21, 22, 23, 24}, lo[5] = {0, 0, 0, 0, 0}, hi[5] = {30, 30, 30, 30, 30};
  double measured[6] = {1, 1, 1, 1, 1, 1};
  double grad[5] = {7, 7, 7, 7, 7};
  MY_GRAD(x, lo, hi, std::nan(""), 5, 3, measured, grad, none);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(grad[k], 0.0);
}

// Output times a stage does not reach count with a simulated voltage of 0:
// at the small folder's starting point stage one stops at its cut-off at
// output time 9 and stage two at 7 of 10.
TEST(Objective, UnreachedOutputTimesCountInFull) {
  Folder f;
  f.read();
  RunInputs& r = f.run.inputs;
  r.measured[2 * 9] = 1.0;      // v1_10
  r.measured[2 * 9 + 1] = 2.0;  // v2_10
  double t1[7 * 10], t2[7 * 10];
  cell::SimulationTrace trace;
  double times1[10], times2[10];
  trace.stage1.T = times1;
  trace.stage2.T = times2;
  double fval = -1;
  ESTIMATE(r.X, r.P, r.N, r.measured, fval, f.run, &trace, t1, t2);
  ASSERT_EQ(trace.stage1.reached, 9);
  ASSERT_EQ(trace.stage2.reached, 7);
  double sum = 0;
  for (int i = 0; i < 10; ++i) {
    if (i >= trace.stage1.reached) {
      EXPECT_EQ(t1[7 * i + 6], 0.0) << i;
    }
    if (i >= trace.stage2.reached) {
      EXPECT_EQ(t2[7 * i + 6], 0.0) << i;
    }
    const double y1 = i < trace.stage1.reached ? t1[7 * i + 6] : 0.0;
    const double y2 = i < trace.stage2.reached ? t2[7 * i + 6] : 0.0;
    sum += std::pow(r.measured[2 * i] - y1, 2) + std::pow(r.measured[2 * i + 1] - y2, 2);
  }
  EXPECT_DOUBLE_EQ(fval, sum / 15.0);
}

// With N = 3 the divisor is 1; a simulation that reproduces the measured
// voltages exactly scores 0.
TEST(Objective, MatchingVoltagesScoreZero) {
  Folder f("0.05\n240.0\n200.0\n3\n10.5\n9.2\n0.15\n1.26\n");
  f.scratch.write("Voltage data.txt", "3\n1 1\n1 1\n1 1\n");
  f.read();
  RunInputs& r = f.run.inputs;
  double t1[7 * 3], t2[7 * 3];
  double fval = -1;
  ESTIMATE(r.X, r.P, r.N, r.measured, fval, f.run, nullptr, t1, t2);
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    sum += std::pow(1 - t1[7 * i + 6], 2) + std::pow(1 - t2[7 * i + 6], 2);
    r.measured[2 * i] = t1[7 * i + 6];
    r.measured[2 * i + 1] = t2[7 * i + 6];
  }
  EXPECT_DOUBLE_EQ(fval, sum);
  ESTIMATE(r.X, r.P, r.N, r.measured, fval, f.run);
  EXPECT_EQ(fval, 0.0);
}

TEST(Objective, GradientStepIsATenThousandthOfTheBoundRange) {
  Folder f;
  f.read();
  RunInputs& r = f.run.inputs;
  const RunInputs base = r;
  double f0 = 0;
  ESTIMATE(r.X, r.P, r.N, r.measured, f0, f.run);
  double grad[5];
  MY_GRAD(r.X, r.XLOW, r.XUPP, f0, r.P, r.N, r.measured, grad, f.run);
  // Each variable moved alone from the point as MY_GRAD leaves the ones before it.
  double x[5];
  for (int k = 0; k < 5; ++k) x[k] = base.X[k];
  for (int k = 0; k < 5; ++k) {
    const double h = (r.XUPP[k] - r.XLOW[k]) * 1.0e-4;
    x[k] = x[k] + h;
    double fk = 0;
    ESTIMATE(x, r.P, r.N, r.measured, fk, f.run);
    EXPECT_EQ(grad[k], (fk - f0) / h) << k;
    x[k] = x[k] - h;
    EXPECT_EQ(r.X[k], x[k]) << k;
  }
  EXPECT_NE(grad[0], 0.0);
}

}  // namespace
}  // namespace vrfb::estimation
