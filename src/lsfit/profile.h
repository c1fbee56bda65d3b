// Profile intervals: for one coefficient x_k, the range of values the data
// allow when every other coefficient is re-fitted. x_k is held at points of
// a grid stepping away from the fitted value x^_k in each direction; at each
// point the other coefficients are fitted by least squares, started on the
// line the profile follows (first the linear prediction C_jk / C_kk from the
// covariance, then the secant through the last two points), and
//     q(x_k) = (SSE_k(x_k) - SSE^) / sigma^2
// is the cost in noise units. The 95 % interval ends where q reaches 3.84
// (the 95 % quantile of chi-square with one degree of freedom). The grid
// steps by multiples of the linear standard error (0.5, 1, 1.5, 2, 2.5, 3,
// 4, 6, 9, 13, 20); the bracket of the crossing is then halved twice
// and the end placed by linear interpolation of sqrt(q) within it, which is
// exact for a quadratic profile and stays within the final bracket where q
// jumps (a wall). An end that reaches the bound with q still below 3.84, or
// that is not reached within 20 standard errors, is open.
//
// The ten walks (five coefficients, two directions) run on the task runner,
// each as one task with a serial fit inside; the result does not depend on
// the thread count.
#pragma once

#include <optional>
#include <vector>

#include "lsfit/least_squares.h"
#include "lsfit/residual_model.h"
#include "lsfit/task_runner.h"
#include "lsfit/uncertainty.h"

namespace vrfb::lsfit {

struct ProfilePoint {
  double x = 0;         // the value x_k is held at
  double sse = 0;       // the re-fitted sum of squares (NaN: the fit failed)
  double q = 0;         // (sse - SSE^) / sigma^2
  int evaluations = 0;
  std::vector<double> fitted;  // the whole point after the re-fit
};

// A re-fitted point with q below this lies clearly below the fit.
inline constexpr double kLowerMinimum = -0.05;

struct ProfileEnd {
  std::optional<double> x;  // where q reaches 3.84; none: open
  bool atBound = false;     // open because the bound was reached
};

struct Profile {
  int parameter = 0;
  std::vector<ProfilePoint> points;  // sorted by x, the fitted point (q = 0) included
  ProfileEnd low, high;              // ends in x (the high end in x is the low end in D)
  bool lowerMinimum = false;         // a point fitted clearly below SSE^ (q < kLowerMinimum)
  int evaluations = 0;
};

// The re-fits stop earlier than a fit: q needs about two digits, and a
// relative decrease of 1e-5 of an objective of about M - P noise units is
// some 0.002 of a noise unit.
inline FitSettings profileFitSettings() {
  FitSettings s;
  s.relativeDecrease = 1.0e-5;
  s.stepInStandardErrors = 0.05;
  return s;
}

struct ProfileSettings {
  FitSettings fit = profileFitSettings();
  double threshold = kChiSquare95;
};

// Profiles of every parameter at the fitted point xhat (sum of squares
// sseHat, noise variance sigma2 > 0, linear standard errors se and
// covariance [P x P] column-major, which may be empty).
std::vector<Profile> computeProfiles(const ResidualModel& model, const std::vector<double>& xhat,
                                     double sseHat, double sigma2, const std::vector<double>& se,
                                     const std::vector<double>& covariance, const double* lo,
                                     const double* hi, const ProfileSettings& settings,
                                     const TaskRunner& runner);

}  // namespace vrfb::lsfit
