#include "lsfit/profile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vrfb::lsfit {

namespace {

constexpr double kGrid[] = {0.5, 1, 1.5, 2, 2.5, 3, 4, 6, 9, 13, 20};
constexpr int kHalvings = 2;

struct Walk {
  std::vector<ProfilePoint> points;  // in walking order
  ProfileEnd end;
  bool lowerMinimum = false;
  int evaluations = 0;
};

// sqrt(q), with a q below 0 (a point re-fitted below the fit) taken as 0.
double rootOf(double q) { return std::sqrt(std::max(q, 0.0)); }

Walk walk(const ResidualModel& model, const std::vector<double>& xhat, double sseHat,
          double sigma2, double se, const std::vector<double>& slope, int k, int direction,
          const double* lo, const double* hi, const ProfileSettings& settings) {
  const int P = model.parameterCount();
  std::vector<int> others;
  for (int j = 0; j < P; ++j) {
    if (j != k) others.push_back(j);
  }
  const TaskRunner serial;
  Walk w;
  const double bound = direction > 0 ? hi[k] : lo[k];
  // A coefficient without a usable standard error steps by a twentieth of
  // its bound range.
  const double unit = (std::isfinite(se) && se > 0) ? se : (hi[k] - lo[k]) / 20.0;

  auto refit = [&](double value, const std::vector<double>& start, std::vector<double>& fitted) {
    std::vector<double> x0 = start;
    x0[k] = value;
    const FitResult f = fitLeastSquares(model, x0.data(), lo, hi, others, settings.fit, serial);
    ProfilePoint p;
    p.x = value;
    p.sse = f.ok ? f.sse : std::numeric_limits<double>::quiet_NaN();
    p.q = (p.sse - sseHat) / sigma2;
    p.evaluations = f.evaluations;
    w.evaluations += f.evaluations;
    if (f.ok) fitted = f.x;
    p.fitted = f.x;
    if (p.q < kLowerMinimum) w.lowerMinimum = true;
    w.points.push_back(p);
    return p;
  };

  std::vector<double> inside = xhat;  // the fitted others at the last point inside
  double insideX = xhat[k], insideQ = 0;
  // How the others move with x_k along the profile: first the linear
  // prediction (the covariance's column), then the secant through the last
  // two fitted points; a start on that line needs few iterations.
  std::vector<double> rate = slope;
  // The start of a re-fit at x_k = value, continued along `rate` from the
  // last point inside and kept in the bounds.
  auto predicted = [&](double value) {
    std::vector<double> start = inside;
    for (int j = 0; j < P; ++j) {
      if (j == k) continue;
      start[j] = std::clamp(inside[j] + rate[j] * (value - insideX), lo[j], hi[j]);
    }
    return start;
  };
  for (double t : kGrid) {
    double value = xhat[k] + direction * t * unit;
    const bool last = direction > 0 ? value >= bound : value <= bound;
    if (last) value = bound;
    const std::vector<double> start = predicted(value);
    std::vector<double> fitted = start;
    const ProfilePoint p = refit(value, start, fitted);
    if (!(p.q < settings.threshold)) {  // a failed fit (NaN) counts as outside too
      // Narrow the bracket (insideX, value), then interpolate sqrt(q).
      double outX = value, outQ = std::isnan(p.q) ? std::numeric_limits<double>::infinity() : p.q;
      for (int h = 0; h < kHalvings; ++h) {
        const double mid = 0.5 * (insideX + outX);
        const std::vector<double> start = predicted(mid);
        std::vector<double> midFit = start;
        const ProfilePoint m = refit(mid, start, midFit);
        if (m.q < settings.threshold) {
          insideX = mid;
          insideQ = m.q;
          inside = midFit;
        } else {
          outX = mid;
          outQ = std::isnan(m.q) ? std::numeric_limits<double>::infinity() : m.q;
        }
      }
      const double zIn = rootOf(insideQ), zOut = rootOf(outQ);
      const double z = std::sqrt(settings.threshold);
      double end = outX;
      if (std::isfinite(zOut) && zOut > zIn) end = insideX + (outX - insideX) * (z - zIn) / (zOut - zIn);
      w.end.x = end;
      return w;
    }
    if (value != insideX) {
      for (int j = 0; j < P; ++j) {
        if (j != k) rate[j] = (fitted[j] - inside[j]) / (value - insideX);
      }
    }
    inside = fitted;
    insideX = value;
    insideQ = p.q;
    if (last) {
      w.end.atBound = true;
      return w;
    }
  }
  return w;  // not reached within the grid: open
}

}  // namespace

std::vector<Profile> computeProfiles(const ResidualModel& model, const std::vector<double>& xhat,
                                     double sseHat, double sigma2, const std::vector<double>& se,
                                     const std::vector<double>& covariance, const double* lo,
                                     const double* hi, const ProfileSettings& settings,
                                     const TaskRunner& runner) {
  const int P = model.parameterCount();
  std::vector<Walk> walks(2 * P);
  runner.run(2 * P, [&](int t) {
    const int k = t / 2;
    const int direction = t % 2 == 0 ? -1 : 1;
    // The linear prediction of the others given x_k: C_jk / C_kk.
    std::vector<double> slope(P, 0.0);
    const double ckk = covariance.empty() ? 0.0 : covariance[static_cast<std::size_t>(k) * P + k];
    for (int j = 0; j < P; ++j) {
      const double cjk = covariance.empty() ? 0.0 : covariance[static_cast<std::size_t>(k) * P + j];
      if (j != k && ckk > 0 && std::isfinite(cjk / ckk)) slope[j] = cjk / ckk;
    }
    walks[t] = walk(model, xhat, sseHat, sigma2, se[k], slope, k, direction, lo, hi, settings);
  });

  std::vector<Profile> profiles(P);
  for (int k = 0; k < P; ++k) {
    Profile& p = profiles[k];
    p.parameter = k;
    const Walk& down = walks[2 * k];
    const Walk& up = walks[2 * k + 1];
    p.points = down.points;
    ProfilePoint centre;
    centre.x = xhat[k];
    centre.sse = sseHat;
    centre.q = 0;
    centre.fitted = xhat;
    p.points.push_back(centre);
    p.points.insert(p.points.end(), up.points.begin(), up.points.end());
    std::stable_sort(p.points.begin(), p.points.end(),
                     [](const ProfilePoint& a, const ProfilePoint& b) { return a.x < b.x; });
    p.low = down.end;
    p.high = up.end;
    p.lowerMinimum = down.lowerMinimum || up.lowerMinimum;
    p.evaluations = down.evaluations + up.evaluations;
  }
  return profiles;
}

}  // namespace vrfb::lsfit
