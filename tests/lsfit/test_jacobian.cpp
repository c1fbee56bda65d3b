// The wall-avoiding difference Jacobian on residuals with jumps at known
// places: every column must come out as the slope of the smooth piece the
// point lies on, whatever side the walls are on.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "lsfit/jacobian.h"
#include "test_models.h"

namespace vrfb::lsfit::test {
namespace {

constexpr double kX = 10.0;
constexpr double kH = kRelativeStep * kX;  // the first step at x = 10

// r0 = 3x + (number of walls below x), r1 = -2x: slopes 3 and -2 on every
// piece; the piece is the number of walls below x. Beyond `failAbove` the
// model has no residuals.
FunctionModel steps(std::vector<double> walls, double failAbove) {
  return FunctionModel(2, 1, [walls, failAbove](const double* x, double* r) {
    int below = 0;
    for (double w : walls) below += x[0] > w ? 1 : 0;
    r[0] = 3.0 * x[0] + below;
    r[1] = -2.0 * x[0];
    return Evaluation{x[0] <= failAbove, below};
  });
}

// What a column comes out as under one scheme.
struct Outcome {
  Difference kind;
  double step;      // the step the column used, in kH
  int evaluations;  // the sides evaluated
};

struct Case {
  const char* what;
  std::vector<double> walls;  // as multiples of kH from kX
  double failAbove;           // likewise
  Outcome central;
  Outcome forward;            // x + h first, x - h where it does not count
};

const double kNever = std::numeric_limits<double>::infinity();

const Case kCases[] = {
    {"no wall", {}, kNever, {Difference::Central, 1, 2}, {Difference::Forward, 1, 1}},
    {"a wall within the step above", {0.5}, kNever, {Difference::Backward, 1, 2},
     {Difference::Backward, 1, 2}},
    {"a wall within the step below", {-0.5}, kNever, {Difference::Forward, 1, 2},
     {Difference::Forward, 1, 1}},
    {"walls on both sides: a tenth of the step", {-0.5, 0.5}, kNever,
     {Difference::Central, 0.1, 4}, {Difference::Forward, 0.1, 3}},
    {"walls close on both sides: a hundredth", {-0.05, 0.05}, kNever,
     {Difference::Central, 0.01, 6}, {Difference::Forward, 0.01, 5}},
    {"walls beyond every shrink", {-1e-5, 1e-5}, kNever, {Difference::None, 0.001, 8},
     {Difference::None, 0.001, 8}},
    {"no residuals above", {}, 0.5, {Difference::Backward, 1, 2}, {Difference::Backward, 1, 2}},
    {"a wall below and no residuals above", {-0.5}, 0.5, {Difference::Central, 0.1, 4},
     {Difference::Forward, 0.1, 3}},
};

TEST(DifferenceJacobian, ColumnsNeverStraddleAWall) {
  for (const Case& c : kCases) {
    for (const DifferenceScheme scheme : {DifferenceScheme::Central, DifferenceScheme::Forward}) {
      SCOPED_TRACE(std::string(c.what) + (scheme == DifferenceScheme::Forward ? ", forward" : ""));
      const Outcome& want = scheme == DifferenceScheme::Forward ? c.forward : c.central;
      std::vector<double> walls;
      for (double w : c.walls) walls.push_back(kX + w * kH);
      const FunctionModel model = steps(walls, kX + c.failAbove * kH);
      double x = kX;
      double r0[2];
      const Evaluation base = model.evaluate(&x, r0, nullptr);
      ASSERT_TRUE(base.ok);
      const Jacobian J = differenceJacobian(model, &x, r0, base, {0}, TaskRunner(), kRelativeStep,
                                            scheme);
      ASSERT_EQ(J.columns.size(), 1u);
      EXPECT_EQ(J.columns[0].kind, want.kind);
      EXPECT_NEAR(J.columns[0].step / kH, want.step, 1e-12);
      EXPECT_EQ(J.evaluations, want.evaluations);
      if (want.kind == Difference::None) {
        EXPECT_EQ(J(0, 0), 0.0);
        EXPECT_EQ(J.missingColumns(), 1);
      } else {
        // The slope of the piece, up to the rounding of x +- h.
        EXPECT_NEAR(J(0, 0), 3.0, 1e-9);
        EXPECT_NEAR(J(1, 0), -2.0, 1e-9);
        EXPECT_EQ(J.missingColumns(), 0);
      }
    }
  }
}

TEST(DifferenceJacobian, ColumnsAreAskedForByIndexAndCounted) {
  // r = (x0 + 2 x1, 5 x2): only columns 2 and 0, in that order.
  const FunctionModel model(2, 3, [](const double* x, double* r) {
    r[0] = x[0] + 2 * x[1];
    r[1] = 5 * x[2];
    return Evaluation{true, 0};
  });
  const double x[3] = {1, 2, 3};
  double r0[2];
  const Evaluation base = model.evaluate(x, r0, nullptr);
  const Jacobian J = differenceJacobian(model, x, r0, base, {2, 0}, TaskRunner());
  ASSERT_EQ(J.cols, 2);
  EXPECT_EQ(J.columns[0].parameter, 2);
  EXPECT_NEAR(J(1, 0), 5.0, 1e-9);
  EXPECT_NEAR(J(0, 0), 0.0, 1e-12);
  EXPECT_NEAR(J(0, 1), 1.0, 1e-9);
  EXPECT_EQ(J.evaluations, 4);
}

}  // namespace
}  // namespace vrfb::lsfit::test
