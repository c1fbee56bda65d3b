// Profile intervals on the linear model, where the profile is exactly
// quadratic, q(x_k) = ((x_k - x^_k) / se_k)^2, so that the interval ends lie
// at x^_k +- 1.96 se_k to rounding; an end beyond a bound is open there;
// and without a noise estimate there is no profile. The predicted walk
// lands on a quadratic profile's ends at its first re-fit and finds those of
// a curved one where the grid does, with fewer re-fits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lsfit/least_squares.h"
#include "lsfit/profile.h"
#include "lsfit/uncertainty.h"
#include "test_models.h"

namespace vrfb::lsfit::test {
namespace {

// Seven observations of y = x0 + x1 t + x2 t^2 with t = -3..3, made at
// (1, 0.5, -0.25) (exact in binary), with noise.
LinearModel parabola(double noiseScale = 1.0) {
  const double noise[7] = {0.3, -0.2, 0.1, -0.4, 0.25, -0.05, 0.15};
  std::vector<double> A, y;
  for (int i = 0; i < 7; ++i) {
    const double t = i - 3.0;
    A.insert(A.end(), {1.0, t, t * t});
    y.push_back(1.0 + 0.5 * t - 0.25 * t * t + noiseScale * noise[i]);
  }
  return LinearModel(7, 3, A, y);
}

// Fits and re-fits that go on to the rounding of the sums of squares, so
// that the profile's own arithmetic is what the test sees.
FitSettings tight() {
  FitSettings s;
  s.relativeDecrease = 1e-15;
  s.stepInStandardErrors = 1e-9;
  return s;
}

ProfileSettings tightProfile(ProfileWalk walk = ProfileWalk::Grid) {
  ProfileSettings s;
  s.fit = tight();
  s.walk = walk;
  return s;
}

struct Fitted {
  std::vector<double> x;
  Uncertainty u;
};

Fitted fitted(const LinearModel& model, const double* lo, const double* hi) {
  const double start[3] = {0, 0, 0};
  const FitResult f = fitLeastSquares(model, start, lo, hi, {0, 1, 2}, tight(), TaskRunner());
  return {f.x, analyseUncertainty(model, f.x.data(), lo, hi, {"a", "b", "c"}, TaskRunner())};
}

// On the grid and by prediction alike; the predicted walk lands on each
// end at its first re-fit.
TEST(Profile, LinearModelEndsAtTheLinearIntervalExactly) {
  const LinearModel model = parabola();
  const double lo[3] = {-50, -50, -50}, hi[3] = {50, 50, 50};
  const Fitted f = fitted(model, lo, hi);
  ASSERT_TRUE(f.u.ok);
  for (ProfileWalk kind : {ProfileWalk::Grid, ProfileWalk::Predicted}) {
    SCOPED_TRACE(kind == ProfileWalk::Grid ? "grid" : "predicted");
    const std::vector<Profile> profiles =
        computeProfiles(model, f.x, f.u.sse, f.u.sigma2, f.u.linear.standardErrors,
                        f.u.linear.covariance, lo, hi, tightProfile(kind), TaskRunner());
    ASSERT_EQ(profiles.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      const Profile& p = profiles[k];
      const double se = f.u.linear.standardErrors[k];
      ASSERT_TRUE(p.low.x && p.high.x);
      EXPECT_NEAR(*p.low.x, f.x[k] - kNormal95 * se, 1e-7 * se);
      EXPECT_NEAR(*p.high.x, f.x[k] + kNormal95 * se, 1e-7 * se);
      EXPECT_FALSE(p.low.atBound || p.high.atBound || p.lowerMinimum);
      // Every point on the parabola of the linear model.
      for (const ProfilePoint& pt : p.points) {
        const double z = (pt.x - f.x[k]) / se;
        EXPECT_NEAR(pt.q, z * z, 1e-6 * (1 + z * z));
      }
      if (kind == ProfileWalk::Predicted) {
        EXPECT_EQ(p.points.size(), 3u);  // one re-fit on each side, and the fit
      }
    }
  }
}

// y = a exp(-b t) with large noise, t = 0, 0.5, .., 4.5: the profiles of
// both coefficients are far from quadratic (b's interval reaches 1.75
// standard errors below the fit and 2.5 above). Both walks find the same
// ends, to 0.005 standard errors (they agree to 1e-4); the predicted walk
// needs less than half the re-fits (11 against 26).
TEST(Profile, PredictedWalkFindsTheEndsOfACurvedProfileAsTheGridDoes) {
  const double noise[10] = {0.3, -0.2, 0.25, 0.0, -0.3, 0.2, -0.25, 0.15, 0.3, -0.2};
  const FunctionModel model(10, 2, [&noise](const double* x, double* r) {
    for (int i = 0; i < 10; ++i) {
      const double t = 0.5 * i;
      r[i] = 2.0 * std::exp(-0.7 * t) + noise[i] - x[0] * std::exp(-x[1] * t);
    }
    return Evaluation{true, 0};
  });
  const double lo[2] = {0.01, 0.01}, hi[2] = {20, 10}, start[2] = {1, 0.3};
  const FitResult fit = fitLeastSquares(model, start, lo, hi, {0, 1}, tight(), TaskRunner());
  ASSERT_TRUE(fit.ok);
  const Uncertainty u = analyseUncertainty(model, fit.x.data(), lo, hi, {"a", "b"}, TaskRunner());
  ASSERT_TRUE(u.ok);
  std::vector<Profile> walks[2];
  int refits[2] = {0, 0};
  const ProfileWalk kinds[2] = {ProfileWalk::Grid, ProfileWalk::Predicted};
  for (int w = 0; w < 2; ++w) {
    walks[w] = computeProfiles(model, fit.x, u.sse, u.sigma2, u.linear.standardErrors,
                               u.linear.covariance, lo, hi, tightProfile(kinds[w]), TaskRunner());
    for (const Profile& p : walks[w]) refits[w] += static_cast<int>(p.points.size()) - 1;
  }
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const double se = u.linear.standardErrors[k];
    const Profile &grid = walks[0][k], &predicted = walks[1][k];
    ASSERT_TRUE(grid.low.x && grid.high.x && predicted.low.x && predicted.high.x);
    EXPECT_NEAR(*predicted.low.x, *grid.low.x, 0.005 * se);
    EXPECT_NEAR(*predicted.high.x, *grid.high.x, 0.005 * se);
  }
  // Far from quadratic: the interval of b is skewed by far more than the
  // walks disagree.
  const double seB = u.linear.standardErrors[1];
  EXPECT_GT((*walks[0][1].high.x - fit.x[1]) - (fit.x[1] - *walks[0][1].low.x), 0.5 * seB);
  EXPECT_LE(2 * refits[1], refits[0]) << refits[1] << " against " << refits[0];
}

TEST(Profile, EndBeyondABoundIsOpenThere) {
  // x2's upper bound one standard error above the fit: the walk reaches it
  // with q = 1 below 3.84, on the grid and predicted alike.
  for (ProfileWalk kind : {ProfileWalk::Grid, ProfileWalk::Predicted}) {
  SCOPED_TRACE(kind == ProfileWalk::Grid ? "grid" : "predicted");
  const LinearModel model = parabola();
  const double wideLo[3] = {-50, -50, -50}, wideHi[3] = {50, 50, 50};
  const Fitted wide = fitted(model, wideLo, wideHi);
  const double se2 = wide.u.linear.standardErrors[2];
  const double lo[3] = {-50, -50, -50}, hi[3] = {50, 50, wide.x[2] + se2};
  const std::vector<Profile> profiles =
      computeProfiles(model, wide.x, wide.u.sse, wide.u.sigma2, wide.u.linear.standardErrors,
                      wide.u.linear.covariance, lo, hi, tightProfile(kind), TaskRunner());
  const Profile& p = profiles[2];
  EXPECT_FALSE(p.high.x.has_value());
  EXPECT_TRUE(p.high.atBound);
  EXPECT_EQ(p.points.back().x, hi[2]);
  EXPECT_NEAR(p.points.back().q, 1.0, 1e-6);
  ASSERT_TRUE(p.low.x);
  EXPECT_NEAR(*p.low.x, wide.x[2] - kNormal95 * se2, 1e-7 * se2);
  }
}

TEST(Profile, NoProfileWithoutNoiseEstimate) {
  const LinearModel exact = parabola(0.0);
  const std::vector<double> x = {1.0, 0.5, -0.25};
  const double lo[3] = {-50, -50, -50}, hi[3] = {50, 50, 50};
  const Uncertainty u = analyseUncertainty(exact, x.data(), lo, hi, {"a", "b", "c"}, TaskRunner());
  ASSERT_EQ(u.noise, NoiseEstimate::ExactFit);
  EXPECT_TRUE(computeProfiles(exact, x, u.sse, u.sigma2, u.linear.standardErrors,
                              u.linear.covariance, lo, hi, ProfileSettings(), TaskRunner())
                  .empty());
}

}  // namespace
}  // namespace vrfb::lsfit::test
