// The joint model of several experiments: the parts' residuals one after
// another, each scaled by its weight; one part of weight 1 is that part bit
// for bit; a part without residuals leaves the whole without; pieces tell
// the parts' pieces apart; and the linear fit of a stack is the textbook
// fit of all the observations together.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lsfit/design_prediction.h"
#include "lsfit/jacobian.h"
#include "lsfit/linear_analysis.h"
#include "lsfit/stacked_residuals.h"
#include "test_models.h"

namespace vrfb::lsfit::test {
namespace {

TEST(StackedResiduals, StacksWeightedPartsAndCountsTheirComparedValues) {
  const LinearModel a(3, 2, {1, 0, 0, 1, 1, 1}, {1, 2, 3});
  const LinearModel b(2, 2, {2, 0, 0, 2}, {4, 5});
  const StackedResiduals joint({&a, &b}, {1.0, 0.5});
  EXPECT_EQ(joint.parameterCount(), 2);
  EXPECT_EQ(joint.residualCount(), 5);
  EXPECT_EQ(joint.offset(1), 3);
  // (3 - 2) + (2 - 2) compared values beyond the parameters: 5 - 2.
  EXPECT_EQ(joint.objectiveDivisor(), 3.0);
  const double x[2] = {0.5, 1.0};
  std::vector<double> r(5);
  std::vector<unsigned char> counted(5, 9);
  ASSERT_TRUE(joint.evaluate(x, r.data(), counted.data()).ok);
  const std::vector<double> expected = {0.5, 1.0, 1.5, 0.5 * 3.0, 0.5 * 3.0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(r[i], expected[i]) << i;
    EXPECT_EQ(counted[i], 1) << i;
  }
}

// The stack's exact Jacobian is each part's rows scaled by its weight, in
// the part's row block; with a part without one, the stack has none, and a
// point where a part has no derivatives has none.
TEST(StackedResiduals, TheExactJacobianIsThePartsWeightedRowBlocks) {
  // a: r = (x0 x1, x0^2), derivatives for x0 > 0 only; b: r = (sin x1).
  const ExactModel a(
      2, 2,
      [](const double* x, double* r) {
        r[0] = x[0] * x[1];
        r[1] = x[0] * x[0];
        return Evaluation{true, 0};
      },
      [](const double* x, double* J) {
        J[0] = x[1], J[1] = x[0];
        J[2] = 2 * x[0], J[3] = 0;
        return x[0] > 0;
      });
  const ExactModel b(
      1, 2,
      [](const double* x, double* r) {
        r[0] = std::sin(x[1]);
        return Evaluation{true, 0};
      },
      [](const double* x, double* J) {
        J[0] = 0, J[1] = std::cos(x[1]);
        return true;
      });
  const StackedResiduals joint({&a, &b}, {2.0, 0.5});
  ASSERT_TRUE(joint.providesJacobian());
  const double x[2] = {0.5, 1.5};
  std::vector<double> r(3), J(6, -1.0), plain(3);
  bool derivatives = false;
  ASSERT_TRUE(joint.evaluateWithJacobian(x, r.data(), nullptr, J.data(), derivatives).ok);
  ASSERT_TRUE(derivatives);
  ASSERT_TRUE(joint.evaluate(x, plain.data(), nullptr).ok);
  EXPECT_EQ(r, plain);
  const std::vector<double> expected = {2 * 1.5, 2 * 0.5, 2 * 1.0, 0, 0, 0.5 * std::cos(1.5)};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(J[i], expected[i]) << i;

  const double y[2] = {-0.5, 1.5};
  ASSERT_TRUE(joint.evaluateWithJacobian(y, r.data(), nullptr, J.data(), derivatives).ok);
  EXPECT_FALSE(derivatives);

  const LinearModel c(1, 2, {1, 1}, {0});
  EXPECT_FALSE(StackedResiduals({&a, &c}).providesJacobian());
}

TEST(StackedResiduals, OnePartIsThatPartBitForBit) {
  const FunctionModel part(2, 1, [](const double* x, double* r) {
    r[0] = std::sin(x[0]) / 3;
    r[1] = std::exp(x[0]) - 0.1;
    return Evaluation{true, x[0] > 0 ? 7 : 3};
  });
  const StackedResiduals alone({&part});
  EXPECT_EQ(alone.objectiveDivisor(), part.objectiveDivisor());
  for (double x : {-0.3, 0.7}) {
    double r1[2], r2[2];
    const Evaluation e1 = part.evaluate(&x, r1, nullptr);
    const Evaluation e2 = alone.evaluate(&x, r2, nullptr);
    EXPECT_EQ(e1.piece, e2.piece);
    EXPECT_EQ(r1[0], r2[0]);
    EXPECT_EQ(r1[1], r2[1]);
  }
}

TEST(StackedResiduals, AFailedPartFailsThePointAndPiecesOfEachPartCount) {
  // Part b fails below 0 and has pieces by the sign of x - 1; part a by the sign of x.
  const FunctionModel a(1, 1, [](const double* x, double* r) {
    r[0] = x[0];
    return Evaluation{true, x[0] > 0 ? 1 : 0};
  });
  const FunctionModel b(1, 1, [](const double* x, double* r) {
    r[0] = x[0];
    return Evaluation{x[0] >= 0, x[0] > 1 ? 1 : 0};
  });
  const StackedResiduals joint({&a, &b});
  double r[2];
  const double below = -0.5, low = 0.5, high = 1.5, higher = 2.5;
  EXPECT_FALSE(joint.evaluate(&below, r, nullptr).ok);
  const Evaluation l = joint.evaluate(&low, r, nullptr);
  const Evaluation h = joint.evaluate(&high, r, nullptr);
  const Evaluation hh = joint.evaluate(&higher, r, nullptr);
  EXPECT_NE(l.piece, h.piece);   // b's piece changed, a's did not
  EXPECT_EQ(h.piece, hh.piece);  // neither changed
}

TEST(StackedResiduals, LinearStackGivesTheCovarianceOfAllObservations) {
  // Two straight-line experiments y = x0 + x1 t, at t = 0, 1, 2 and t = 3, 4:
  // together the five points, the second weighted by 2 (it counts as four).
  const LinearModel a(3, 2, {1, 0, 1, 1, 1, 2}, {0, 1, 2});
  const LinearModel b(2, 2, {1, 3, 1, 4}, {3, 4});
  const StackedResiduals joint({&a, &b}, {1.0, 2.0});
  const double x[2] = {0, 0};
  std::vector<double> r(5);
  const Evaluation base = joint.evaluate(x, r.data(), nullptr);
  const Jacobian J = differenceJacobian(joint, x, r.data(), base, {0, 1}, TaskRunner());
  // A = sum w^2 (1, t)(1, t)^T = [[3 + 8, 3 + 28], [3 + 28, 5 + 100]].
  const double A00 = 11, A01 = 31, A11 = 105, det = A00 * A11 - A01 * A01;
  const LinearAnalysis l = linearAnalysis(J, 1.0);
  EXPECT_NEAR(l.standardErrors[0], std::sqrt(A11 / det), 1e-9);
  EXPECT_NEAR(l.standardErrors[1], std::sqrt(A00 / det), 1e-9);
}

// The prediction with a planned experiment added, against the inverse of
// J^T J + C^T C written out: fitted rows (1, 0), (0, 1), (1, 1) and planned
// rows (0, 2), and sigma^2 = 4.
TEST(DesignPrediction, MatchesTheInverseOfTheStackedInformation) {
  auto jacobian = [](int rows, std::vector<double> columnMajor) {
    Jacobian J;
    J.rows = rows;
    J.cols = 2;
    J.values = std::move(columnMajor);
    J.columns = {{0, Difference::Central, 0}, {1, Difference::Central, 0}};
    return J;
  };
  const Jacobian fitted = jacobian(3, {1, 0, 1, 0, 1, 1});
  const Jacobian planned = jacobian(1, {0, 2});
  const double sigma2 = 4;
  // Without it: A = [[2, 1], [1, 2]], A^-1 = [[2, -1], [-1, 2]] / 3.
  const DesignPrediction today = predictDesign(fitted, nullptr, sigma2);
  EXPECT_NEAR(today.standardErrors[0], std::sqrt(sigma2 * 2 / 3), 1e-12);
  EXPECT_NEAR(today.standardErrors[1], std::sqrt(sigma2 * 2 / 3), 1e-12);
  EXPECT_NEAR(today.logDet, std::log(3.0), 1e-12);
  // With it: A = [[2, 1], [1, 6]], det 11, A^-1 = [[6, -1], [-1, 2]] / 11.
  const DesignPrediction with = predictDesign(fitted, &planned, sigma2);
  EXPECT_NEAR(with.standardErrors[0], std::sqrt(sigma2 * 6 / 11), 1e-12);
  EXPECT_NEAR(with.standardErrors[1], std::sqrt(sigma2 * 2 / 11), 1e-12);
  EXPECT_NEAR(with.logDet, std::log(11.0), 1e-12);
  // A planned experiment that tells nothing about x0 cannot make it determined.
  const Jacobian onlyPlanned = jacobian(2, {0, 0, 1, 2});
  const Jacobian none = jacobian(0, {});
  const DesignPrediction alone = predictDesign(onlyPlanned, &none, sigma2);
  EXPECT_TRUE(std::isinf(alone.standardErrors[0]));
  EXPECT_TRUE(std::isinf(alone.logDet) && alone.logDet < 0);
}

}  // namespace
}  // namespace vrfb::lsfit::test
