// Profile intervals on the linear model, where the profile is exactly
// quadratic, q(x_k) = ((x_k - x^_k) / se_k)^2, so that the interval ends lie
// at x^_k +- 1.96 se_k to rounding; an end beyond a bound is open there;
// and without a noise estimate there is no profile.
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

ProfileSettings tightProfile() {
  ProfileSettings s;
  s.fit = tight();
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

TEST(Profile, LinearModelEndsAtTheLinearIntervalExactly) {
  const LinearModel model = parabola();
  const double lo[3] = {-50, -50, -50}, hi[3] = {50, 50, 50};
  const Fitted f = fitted(model, lo, hi);
  ASSERT_TRUE(f.u.ok);
  const std::vector<Profile> profiles =
      computeProfiles(model, f.x, f.u.sse, f.u.sigma2, f.u.linear.standardErrors,
                      f.u.linear.covariance, lo, hi, tightProfile(), TaskRunner());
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
  }
}

TEST(Profile, EndBeyondABoundIsOpenThere) {
  // x2's upper bound one standard error above the fit: the walk reaches it
  // with q = 1 below 3.84.
  const LinearModel model = parabola();
  const double wideLo[3] = {-50, -50, -50}, wideHi[3] = {50, 50, 50};
  const Fitted wide = fitted(model, wideLo, wideHi);
  const double se2 = wide.u.linear.standardErrors[2];
  const double lo[3] = {-50, -50, -50}, hi[3] = {50, 50, wide.x[2] + se2};
  const std::vector<Profile> profiles =
      computeProfiles(model, wide.x, wide.u.sse, wide.u.sigma2, wide.u.linear.standardErrors,
                      wide.u.linear.covariance, lo, hi, tightProfile(), TaskRunner());
  const Profile& p = profiles[2];
  EXPECT_FALSE(p.high.x.has_value());
  EXPECT_TRUE(p.high.atBound);
  EXPECT_EQ(p.points.back().x, hi[2]);
  EXPECT_NEAR(p.points.back().q, 1.0, 1e-6);
  ASSERT_TRUE(p.low.x);
  EXPECT_NEAR(*p.low.x, wide.x[2] - kNormal95 * se2, 1e-7 * se2);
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
