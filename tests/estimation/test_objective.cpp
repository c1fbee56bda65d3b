// The objective and its forward-difference gradient, on small working
// folders read from a scratch directory.
#include "estimation/objective.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cell/reaction.h"
#include "common/onebased.h"
#include "estimation/run_inputs.h"
#include "scratch.h"

namespace vrfb::estimation {
namespace {

using cell::kStateSize;
using cell::kVoltage;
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
  double grad[kParameters] = {1, 1, 1, 1, 1};
  MY_GRAD(r.X, r.XLOW, r.XUPP, fval, r.P, r.N, r.measured, grad, f.run);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(fval, kPenalty);
  for (int k = 0; k < kParameters; ++k) {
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
  double x[kParameters] = {20, 21, 22, 23, 24};
  const double lo[kParameters] = {0, 0, 0, 0, 0}, hi[kParameters] = {30, 30, 30, 30, 30};
  constexpr int kRows = 3;
  const double measured[2 * kRows] = {1, 1, 1, 1, 1, 1};
  double grad[kParameters] = {7, 7, 7, 7, 7};
  MY_GRAD(x, lo, hi, std::nan(""), kParameters, kRows, measured, grad, none);
  for (int k = 0; k < kParameters; ++k) EXPECT_EQ(grad[k], 0.0) << k;
}

// Output times a stage does not reach count with a simulated voltage of 0:
// at the small folder's starting point stage one stops at its cut-off at
// output time 9 and stage two at 7 of 10.
TEST(Objective, UnreachedOutputTimesCountInFull) {
  Folder f;
  f.read();
  RunInputs& r = f.run.inputs;
  constexpr int kRows = 10;
  ASSERT_EQ(r.N, kRows);
  Mat1 m(r.measured, 2);  // m(stage, i)
  m(1, kRows) = 1.0;
  m(2, kRows) = 2.0;
  double t1[kStateSize * kRows], t2[kStateSize * kRows];
  Mat1 y1(t1, kStateSize), y2(t2, kStateSize);
  cell::SimulationTrace trace;
  double times1[kRows], times2[kRows];
  trace.stage1.T = times1;
  trace.stage2.T = times2;
  double fval = -1;
  ESTIMATE(r.X, r.P, r.N, r.measured, fval, f.run, &trace, t1, t2);
  ASSERT_EQ(trace.stage1.reached, 9);
  ASSERT_EQ(trace.stage2.reached, 7);
  double sum = 0;
  for (int i = 1; i <= kRows; ++i) {
    if (i > trace.stage1.reached) {
      EXPECT_EQ(y1(kVoltage, i), 0.0) << i;
    }
    if (i > trace.stage2.reached) {
      EXPECT_EQ(y2(kVoltage, i), 0.0) << i;
    }
    const double v1 = i <= trace.stage1.reached ? y1(kVoltage, i) : 0.0;
    const double v2 = i <= trace.stage2.reached ? y2(kVoltage, i) : 0.0;
    sum += std::pow(m(1, i) - v1, 2) + std::pow(m(2, i) - v2, 2);
  }
  EXPECT_DOUBLE_EQ(fval, sum / (2 * kRows - kParameters));
}

// With N = 3 the divisor is 1; a simulation that reproduces the measured
// voltages exactly scores 0.
TEST(Objective, MatchingVoltagesScoreZero) {
  Folder f("0.05\n240.0\n200.0\n3\n10.5\n9.2\n0.15\n1.26\n");
  f.scratch.write("Voltage data.txt", "3\n1 1\n1 1\n1 1\n");
  f.read();
  RunInputs& r = f.run.inputs;
  constexpr int kRows = 3;
  double t1[kStateSize * kRows], t2[kStateSize * kRows];
  Mat1 y1(t1, kStateSize), y2(t2, kStateSize), m(r.measured, 2);
  double fval = -1;
  ESTIMATE(r.X, r.P, r.N, r.measured, fval, f.run, nullptr, t1, t2);
  double sum = 0;
  for (int i = 1; i <= kRows; ++i) {
    sum += std::pow(1 - y1(kVoltage, i), 2) + std::pow(1 - y2(kVoltage, i), 2);
    m(1, i) = y1(kVoltage, i);
    m(2, i) = y2(kVoltage, i);
  }
  EXPECT_DOUBLE_EQ(fval, sum);
  ESTIMATE(r.X, r.P, r.N, r.measured, fval, f.run);
  EXPECT_EQ(fval, 0.0);
}

// The objective and the gradient of the small folder at its starting point,
// to the last bit. The values were recorded from this program (as hex-floats,
// which are exact; the decimals beside them are the same numbers to 17
// digits), not derived here. They fix the whole chain: both simulations, the
// sum over the output times, the divisor 2N - 5 and the difference step
// (upper - lower bound) * 1.0e-4. A failure names the value that moved: if
// the change was meant (a new formula, a new step), record the values anew;
// if not, the simulation or the objective no longer computes what it did.
// (At this point restoring a variable by subtracting its step gives it back
// exactly; the test after this one covers the points where it does not.)
TEST(Objective, KnownValuesAtTheSmallFoldersStartingPoint) {
  Folder f;
  f.read();
  RunInputs& r = f.run.inputs;
  double fval = 0;
  ESTIMATE(r.X, r.P, r.N, r.measured, fval, f.run);
  EXPECT_EQ(fval, 0x1.13aac997ea3c7p-3) << "objective";  // 0.13460309500558607
  double grad[kParameters];
  MY_GRAD(r.X, r.XLOW, r.XUPP, fval, r.P, r.N, r.measured, grad, f.run);
  const double expected[kParameters] = {
      -0x1.0e15b0e561e4bp-9,   // -0.0020605829656153199
      -0x1.26377d18c6f0cp-16,  // -1.753668502422951e-05
      -0x1.0126093007205p-11,  // -0.0004904719880901026
      -0x1.584b7fb466e79p-14,  // -8.208630499100836e-05
      0x1.1106f07521d88p-16,   // 1.6273683702409193e-05
  };
  for (int k = 0; k < kParameters; ++k) {
    EXPECT_EQ(grad[k], expected[k]) << "gradient element " << k + 1;
  }
}

// The points of the forward differences, to the last bit, at values just
// below 8, where x + h lies in the next binade and subtracting h again does
// not give x back: each point starts from the variables before it as
// restored, not as they were on entry. Recorded from this program like the
// values above (the decimals to 17 digits beside them); the steps are
// (upper - lower bound) * 1.0e-4 of bound ranges 10, 10, 20, 10 and 1.
TEST(Objective, GradientPointsKnownValuesWhereRestoringRounds) {
  double X[kParameters] = {7.999924, 7.999748, 5.0, 7.999725, 0.5};
  const double entry[kParameters] = {7.999924, 7.999748, 5.0, 7.999725, 0.5};
  const double lo[kParameters] = {0, 0, 0, 0, 0}, hi[kParameters] = {10, 10, 20, 10, 1};
  const double steps[kParameters] = {
      0x1.0624dd2f1a9fcp-10,  // 0.001
      0x1.0624dd2f1a9fcp-10,  // 0.001
      0x1.0624dd2f1a9fcp-9,   // 0.002
      0x1.0624dd2f1a9fcp-10,  // 0.001
      0x1.a36e2eb1c432dp-14,  // 0.0001
  };
  const double moved[kParameters] = {
      0x1.000791c4b9021p+3,  // 8.0009239999999995
      0x1.000620ab71327p+3,  // 8.0007479999999997
      0x1.4020c49ba5e35p+2,  // 5.0019999999999998
      0x1.0005f06f69446p+3,  // 8.0007249999999992
      0x1.000d1b71758e2p-1,  // 0.50009999999999999
  };
  // Each an ulp below its entry value (0x1.fffec13b9f128p+2, ...) but for
  // x3 and x5.
  const double restored[kParameters] = {
      0x1.fffec13b9f127p+2,  // 7.9999239999999991
      0x1.fffbdf090f733p+2,  // 7.9997479999999994
      0x1.4p+2,              // 5
      0x1.fffb7e90ff971p+2,  // 7.9997249999999989
      0x1p-1,                // 0.5
  };
  GradientPoints points;
  gradientPoints(X, lo, hi, kParameters, points);
  for (int k = 0; k < kParameters; ++k) {
    SCOPED_TRACE("point of x" + std::to_string(k + 1));
    EXPECT_EQ(points.h[k], steps[k]) << "step";
    for (int j = 0; j < kParameters; ++j) {
      const double want = j < k ? restored[j] : j == k ? moved[k] : entry[j];
      EXPECT_EQ(points.x[k][j], want) << "x" << j + 1;
    }
    EXPECT_EQ(X[k], restored[k]) << "x" << k + 1 << " as left";
  }
  EXPECT_NE(restored[0], entry[0]);
}

}  // namespace
}  // namespace vrfb::estimation
