// The default method on a residual model, as a multi-start start runs it:
// it ends on every final code of the optimizer that ends the estimation run
// (converged, no descent direction, iteration limit), and says which.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/sqp_fit.h"
#include "lsfit/test_models.h"

namespace vrfb::analysis::test {
namespace {

const double kLo[5] = {-3, -3, -3, -3, -3}, kHi[5] = {3, 3, 3, 3, 3};

// A chain of curved valleys in five parameters (minimum 0 at x = 1): with
// the gradient's differences of a ten-thousandth of the bound range the
// optimizer creeps along them and meets its iteration limit.
lsfit::test::FunctionModel valleys() {
  return lsfit::test::FunctionModel(10, 5, [](const double* x, double* r) {
    for (int k = 0; k < 4; ++k) {
      r[2 * k] = 10.0 * (x[k + 1] - x[k] * x[k]);
      r[2 * k + 1] = 1.0 - x[k];
    }
    r[8] = 1.0 - x[4];
    r[9] = 0.0;
    return lsfit::Evaluation{true, 0};
  });
}

TEST(SqpFit, EndsAtTheIterationLimitAndSaysSo) {
  const lsfit::test::FunctionModel model = valleys();
  const double x0[5] = {-1.2, 1, -1.2, 1, -1.2};
  const lsfit::FitResult f = fitSqp(model, x0, kLo, kHi);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.stop, lsfit::StopReason::IterationLimit);
  EXPECT_EQ(f.iterations, kSqpIterationLimit);
  EXPECT_NE(f.reason.find("iteration limit of 1000 iterations"), std::string::npos) << f.reason;
  EXPECT_EQ(f.trace.size(), static_cast<std::size_t>(kSqpIterationLimit) + 1);
  EXPECT_TRUE(std::isfinite(f.objective));
}

TEST(SqpFit, ConvergesOnALinearModel) {
  // r = y - x (one residual per parameter, a sixth that is 0): the minimum
  // is x = y, well inside the bounds.
  const std::vector<double> y = {0.5, -1.0, 1.5, 0.25, -2.0};
  const lsfit::test::FunctionModel model(6, 5, [y](const double* x, double* r) {
    for (int k = 0; k < 5; ++k) r[k] = y[k] - x[k];
    r[5] = 0.0;
    return lsfit::Evaluation{true, 0};
  });
  const double x0[5] = {0, 0, 0, 0, 0};
  const lsfit::FitResult f = fitSqp(model, x0, kLo, kHi);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.stop, lsfit::StopReason::Converged) << f.reason;
  EXPECT_EQ(f.reason, "the SQP optimizer reports convergence (mode 0)");
  // The forward differences are off by half a step (3e-4) in the gradient.
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(f.x[k], y[k], 1e-3) << k;
}

TEST(SqpFit, StopOfEachFinalCode) {
  lsfit::FitResult f;
  setSqpStop(0, f);
  EXPECT_EQ(f.stop, lsfit::StopReason::Converged);
  setSqpStop(8, f);
  EXPECT_EQ(f.stop, lsfit::StopReason::SolverStopped);
  EXPECT_NE(f.reason.find("no descent direction"), std::string::npos);
  setSqpStop(9, f);
  EXPECT_EQ(f.stop, lsfit::StopReason::IterationLimit);
  EXPECT_NE(f.reason.find("mode 9"), std::string::npos);
}

}  // namespace
}  // namespace vrfb::analysis::test
