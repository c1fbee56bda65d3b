// computeProfiles: profile intervals. For one coefficient x_k, the range of
// values the data allow when every other coefficient is re-fitted. x_k is
// held at points of a grid stepping away from the fitted value x^_k in each
// direction; at each point the other coefficients are fitted by least
// squares (fitLeastSquares with ProfileSettings::fit), started on the line
// the profile follows (first the linear prediction C_jk / C_kk from the
// covariance, then the secant through the last two points), and
//     q(x_k) = (SSE_k(x_k) - SSE^) / sigma^2
// is the cost in noise units (a re-fit without residuals: q = NaN, counted
// as outside). The 95 % interval ends where q reaches the threshold (3.84,
// the 95 % quantile of chi-square with one degree of freedom).
//
//   grid    multiples 0.5, 1, 1.5, 2, 2.5, 3, 4, 6, 9, 13, 20 of the linear
//           standard error se_k (of a twentieth of the bound range when se_k
//           is not a finite number above 0), the last point of a direction
//           put on the bound when the grid passes it
//   end     the first grid point with q >= threshold brackets the crossing
//           with the last point inside; the bracket is halved twice and the
//           end placed by linear interpolation of sqrt(q) within it, which
//           is exact for a quadratic profile (a model linear in x) and stays
//           within the final bracket where q jumps (a wall)
//   open    an end that reaches the bound with q still below the threshold
//           (atBound), or that is not reached within 20 standard errors
//
// The predicted walk (ProfileWalk::Predicted, for a coefficient with a
// finite standard error; the grid otherwise) places each re-fit where
// sqrt(q), which is linear in x_k for a quadratic profile, is predicted to
// reach sqrt(threshold), in standard errors t from the fit:
//   first   t = sqrt(threshold), the linear model's crossing (1.96)
//   inside  sqrt(q) extrapolated along the secant through the last two
//           points inside (the fit the first), at least 0.25 and at most
//           2t + 1 beyond the last (a flat profile doubles its steps)
//   bracket once a point lies outside, sqrt(q) interpolated linearly
//           between the last point inside and the first outside, kept off
//           both by a tenth of the bracket (the middle where the outside
//           re-fit failed)
//   end     when a re-fit's sqrt(q) is within 2 % of sqrt(threshold), or
//           the bracket is narrower than 0.05 standard errors: the crossing
//           interpolated within the bracket (extrapolated from a last point
//           inside that close); 10 re-fits at most, after which an end
//           still not bracketed is open, as is one not reached within 20
//           standard errors or at the bound
// For a quadratic profile the first re-fit lands on the end; the grid
// needs four before the crossing and two to halve the bracket.
//
// sigma^2 must be a number above 0: without a noise estimate (an exact fit,
// too few residuals) there are no noise units, and no profile is computed
// (the result is empty).
//
// The 2P walks (P coefficients, two directions) run on the task runner,
// each as one task with a serial fit inside (spread over the processes of
// the run when the runner has a spreader, task_spreader.h); the result is
// the same bits for any thread or process count.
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
  std::optional<double> x;  // where q reaches the threshold; none: open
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

// How a walk chooses the values it re-fits at (see above).
enum class ProfileWalk { Grid, Predicted };

struct ProfileSettings {
  FitSettings fit = profileFitSettings();
  double threshold = kChiSquare95;
  ProfileWalk walk = ProfileWalk::Grid;
};

// The profiles' settings for a Jacobian source: with the model's exact
// Jacobian the re-fits take it and the walk is Predicted (its points need
// fewer re-fits, each of which costs less with exact derivatives than with
// differences); with differences the grid, as before.
ProfileSettings profileSettings(JacobianSource source);

// Profiles of every parameter at the fitted point xhat [P] (sum of squares
// sseHat, noise variance sigma2, linear standard errors se [P] and
// covariance [P x P] column-major, which may be empty), in parameter order;
// empty unless sigma2 > 0.
std::vector<Profile> computeProfiles(const ResidualModel& model, const std::vector<double>& xhat,
                                     double sseHat, double sigma2, const std::vector<double>& se,
                                     const std::vector<double>& covariance, const double* lo,
                                     const double* hi, const ProfileSettings& settings,
                                     const TaskRunner& runner);

}  // namespace vrfb::lsfit
