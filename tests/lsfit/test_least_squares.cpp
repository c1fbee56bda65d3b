// The least-squares fit on test doubles: a nonlinear model recovered from
// noiseless data, a bound that holds the solution, a model without
// residuals at the start, and the two-phase fit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lsfit/least_squares.h"
#include "test_models.h"

namespace vrfb::lsfit::test {
namespace {

// y_i = a exp(-b t_i), t = 0, 0.5, .., 4.5, made at a = 2, b = 0.7.
FunctionModel decay() {
  return FunctionModel(10, 2, [](const double* x, double* r) {
    for (int i = 0; i < 10; ++i) {
      const double t = 0.5 * i;
      r[i] = 2.0 * std::exp(-0.7 * t) - x[0] * std::exp(-x[1] * t);
    }
    return Evaluation{true, 0};
  });
}

TEST(LeastSquares, NonlinearModelIsRecoveredFromNoiselessData) {
  const FunctionModel model = decay();
  const double start[2] = {1.0, 0.2}, lo[2] = {0.1, 0.01}, hi[2] = {10, 5};
  std::vector<int> seen;
  const FitResult f = fitLeastSquares(model, start, lo, hi, {0, 1}, FitSettings(), TaskRunner(),
                                      [&](const IterationRecord& r) { seen.push_back(r.iteration); });
  ASSERT_TRUE(f.ok);
  EXPECT_NEAR(f.x[0], 2.0, 1e-7);
  EXPECT_NEAR(f.x[1], 0.7, 1e-7);
  EXPECT_LT(f.sse, 1e-20);
  EXPECT_FALSE(f.reason.empty());
  // One record per iteration, from the start on, as the console shows them.
  ASSERT_EQ(seen.size(), f.trace.size());
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int>(i));
  EXPECT_EQ(f.trace.back().evaluations <= f.evaluations, true);
}

TEST(LeastSquares, BoundHoldsTheSolutionAndTheOthersAreFittedGivenIt) {
  // The unbounded optimum is a = 2; with a <= 1.5 the fit ends on the bound
  // with b the best value given a = 1.5.
  const FunctionModel model = decay();
  const double start[2] = {1.0, 0.2}, lo[2] = {0.1, 0.01}, hi[2] = {1.5, 5};
  const FitResult f = fitLeastSquares(model, start, lo, hi, {0, 1}, FitSettings(), TaskRunner());
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.x[0], 1.5);
  const double held[2] = {1.5, f.x[1]};
  const FitResult given = fitLeastSquares(model, held, lo, hi, {1}, FitSettings(), TaskRunner());
  EXPECT_NEAR(f.x[1], given.x[1], 1e-6);
  EXPECT_NEAR(f.sse, given.sse, 1e-9 * given.sse + 1e-15);
}

TEST(LeastSquares, NoResidualsAtTheStartEndsAtOnce) {
  const FunctionModel model(2, 1, [](const double*, double*) { return Evaluation{false, 0}; });
  const double start = 1, lo = 0, hi = 2;
  const FitResult f = fitLeastSquares(model, &start, &lo, &hi, {0}, FitSettings(), TaskRunner());
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.stop, StopReason::ModelFailed);
  EXPECT_EQ(f.evaluations, 1);
}

TEST(LeastSquares, TwoPhasesEndOnTheModelItself) {
  // The approach form is a smoothed copy whose minimum is near the model's;
  // the second phase ends on the model's own minimum.
  const FunctionModel model = decay();
  const FunctionModel approach(10, 2, [](const double* x, double* r) {
    for (int i = 0; i < 10; ++i) {
      const double t = 0.5 * i;
      r[i] = 2.1 * std::exp(-0.6 * t) - x[0] * std::exp(-x[1] * t);
    }
    return Evaluation{true, 0};
  });
  const double start[2] = {1.0, 0.2}, lo[2] = {0.1, 0.01}, hi[2] = {10, 5};
  const FitResult f = fitInTwoPhases(&approach, model, start, lo, hi, {0, 1}, FitSettings(),
                                     TaskRunner());
  ASSERT_TRUE(f.ok);
  EXPECT_NEAR(f.x[0], 2.0, 1e-7);
  EXPECT_NEAR(f.x[1], 0.7, 1e-7);
  ASSERT_FALSE(f.trace.empty());
  EXPECT_EQ(f.trace.front().phase, 0);
  EXPECT_EQ(f.trace.back().phase, 1);
}

}  // namespace
}  // namespace vrfb::lsfit::test
