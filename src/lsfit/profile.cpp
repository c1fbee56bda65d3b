#include "lsfit/profile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "lsfit/result_codec.h"

namespace vrfb::lsfit {

namespace {

constexpr double kGrid[] = {0.5, 1, 1.5, 2, 2.5, 3, 4, 6, 9, 13, 20};
constexpr int kHalvings = 2;
constexpr double kFarthest = 20;  // standard errors: an end not reached within is open

// The predicted walk (profile.h).
constexpr int kPredictedFits = 10;
constexpr double kCloseEnough = 0.02;   // |sqrt(q) - sqrt(threshold)| relative to the latter
constexpr double kNarrowBracket = 0.05;  // standard errors
constexpr double kLeastStep = 0.25;      // standard errors beyond the last point inside
constexpr double kBracketMargin = 0.1;   // share of a bracket kept free at both ends

const double kInfinity = std::numeric_limits<double>::infinity();

// The walk's points in standard errors t from the fit, with z = sqrt(q):
// the last two inside (the fit itself, t = z = 0, first) and the first
// outside. Predicts where z reaches the target and where it crosses it.
struct Crossing {
  double target = 0;                 // sqrt(threshold)
  double tIn = 0, zIn = 0;           // the last point inside
  double tPrev = 0, zPrev = 0;       // the one before it
  bool bracketed = false;
  double tOut = 0, zOut = kInfinity;  // the first point outside (z infinite: the re-fit failed)

  // The slope of z along the last two points inside; the linear model's,
  // 1, while the fit is the only one.
  double slope() const { return tIn > tPrev ? (zIn - zPrev) / (tIn - tPrev) : 1.0; }

  void inside(double t, double z) {
    tPrev = tIn, zPrev = zIn;
    tIn = t, zIn = z;
  }
  void outside(double t, double z) {
    bracketed = true;
    tOut = t, zOut = z;
  }

  // The next point to re-fit at. Unbracketed: z extrapolated along its
  // slope to the target, at least kLeastStep and at most 2 tIn + 1 further
  // (a profile that flattens doubles its steps instead of leaping);
  // bracketed: z interpolated linearly between the ends, kept off them by
  // kBracketMargin of the bracket (the middle where the outside re-fit
  // failed).
  double next() const {
    const double m = slope();
    if (!bracketed) {
      const double step = m > 0 ? (target - zIn) / m : kInfinity;
      return std::min(tIn + std::max(step, kLeastStep), 2 * tIn + 1);
    }
    const double width = tOut - tIn;
    if (!std::isfinite(zOut)) return tIn + 0.5 * width;
    const double t = tIn + width * (target - zIn) / (zOut - zIn);
    return std::clamp(t, tIn + kBracketMargin * width, tOut - kBracketMargin * width);
  }

  // Whether the last point re-fitted (z at it) ends the search.
  bool settled(double z) const {
    return std::fabs(z - target) <= kCloseEnough * target ||
           (bracketed && tOut - tIn <= kNarrowBracket);
  }

  // Where z crosses the target: interpolated between the bracket's ends
  // (its outside end where the re-fit there failed), or extrapolated along
  // the slope from a last point inside that is close enough.
  double end() const {
    if (bracketed) {
      if (!std::isfinite(zOut) || !(zOut > zIn)) return tOut;
      return tIn + (tOut - tIn) * (target - zIn) / (zOut - zIn);
    }
    const double m = slope();
    return m > 0 ? tIn + (target - zIn) / m : tIn;
  }
};

struct Walk {
  std::vector<ProfilePoint> points;  // in walking order
  ProfileEnd end;
  bool lowerMinimum = false;
  int evaluations = 0;
};

// sqrt(q), with a q below 0 (a point re-fitted below the fit) taken as 0.
double rootOf(double q) { return std::sqrt(std::max(q, 0.0)); }

// One walk of a profile: x_k held at values stepping away from the fit in
// one direction, the others re-fitted at each.
class Walker {
 public:
  Walker(const ResidualModel& model, const std::vector<double>& xhat, double sseHat,
         double sigma2, const std::vector<double>& slope, int k, const double* lo,
         const double* hi, const ProfileSettings& settings)
      : model_(model),
        sseHat_(sseHat),
        sigma2_(sigma2),
        k_(k),
        lo_(lo),
        hi_(hi),
        settings_(settings),
        inside_(xhat),
        insideX_(xhat[k]),
        rate_(slope) {
    for (int j = 0; j < model.parameterCount(); ++j) {
      if (j != k) others_.push_back(j);
    }
  }

  // Steps predicted from the profile's own curvature (profile.h) in
  // `direction` (+1, -1) from xhat_k, se a finite number above 0.
  Walk runPredicted(double xhatK, double se, int direction) {
    const double bound = direction > 0 ? hi_[k_] : lo_[k_];
    const double tBound = (bound - xhatK) / (direction * se);
    Crossing c;
    c.target = std::sqrt(settings_.threshold);
    double t = c.target;  // the crossing of the linear model
    for (int fit = 0; fit < kPredictedFits; ++fit) {
      const double limit = std::min(tBound, kFarthest);
      const bool last = t >= limit;
      if (last) t = limit;
      const double value = t == tBound ? bound : xhatK + direction * t * se;
      std::vector<double> fitted;
      const ProfilePoint p = refit(value, fitted);
      const bool in = p.q < settings_.threshold;  // a failed fit (NaN) counts as outside
      const double z = std::isnan(p.q) ? kInfinity : rootOf(p.q);
      if (in) {
        moveInside(value, fitted, p.q);
        c.inside(t, z);
        if (last) {
          walk_.end.atBound = t == tBound;
          return std::move(walk_);
        }
      } else {
        c.outside(t, z);
      }
      if (c.settled(z)) break;
      t = c.next();
    }
    if (!c.bracketed && !c.settled(c.zIn)) return std::move(walk_);  // open
    walk_.end.x = xhatK + direction * se * c.end();
    return std::move(walk_);
  }

  // Steps through the grid in `direction` (+1, -1) in units of `unit` from
  // xhat_k, up to the bound, until q reaches the threshold.
  Walk run(double xhatK, double unit, int direction) {
    const double bound = direction > 0 ? hi_[k_] : lo_[k_];
    for (double t : kGrid) {
      double value = xhatK + direction * t * unit;
      const bool last = direction > 0 ? value >= bound : value <= bound;
      if (last) value = bound;
      std::vector<double> fitted;
      const ProfilePoint p = refit(value, fitted);
      if (!(p.q < settings_.threshold)) {  // a failed fit (NaN) counts as outside too
        walk_.end.x = crossing(value, p.q);
        return std::move(walk_);
      }
      moveInside(value, fitted, p.q);
      if (last) {
        walk_.end.atBound = true;
        return std::move(walk_);
      }
    }
    return std::move(walk_);  // not reached within the grid: open
  }

 private:
  // The start of a re-fit at x_k = value, continued along the rate from
  // the last point inside and kept in the bounds.
  std::vector<double> predicted(double value) const {
    std::vector<double> start = inside_;
    for (int j = 0; j < model_.parameterCount(); ++j) {
      if (j == k_) continue;
      start[j] = std::clamp(inside_[j] + rate_[j] * (value - insideX_), lo_[j], hi_[j]);
    }
    return start;
  }

  // The re-fit of the others at x_k = value from the predicted start;
  // `fitted` receives the fitted point (the start when the fit failed).
  ProfilePoint refit(double value, std::vector<double>& fitted) {
    std::vector<double> x0 = predicted(value);
    fitted = x0;
    x0[k_] = value;
    const FitResult f =
        fitLeastSquares(model_, x0.data(), lo_, hi_, others_, settings_.fit, TaskRunner());
    ProfilePoint p;
    p.x = value;
    p.sse = f.ok ? f.sse : std::numeric_limits<double>::quiet_NaN();
    p.q = (p.sse - sseHat_) / sigma2_;
    p.evaluations = f.evaluations;
    walk_.evaluations += f.evaluations;
    if (f.ok) fitted = f.x;
    p.fitted = f.x;
    if (p.q < kLowerMinimum) walk_.lowerMinimum = true;
    walk_.points.push_back(p);
    return p;
  }

  // A point inside: the rate becomes the secant through it and the last
  // point inside, and it becomes the last point inside.
  void moveInside(double value, const std::vector<double>& fitted, double q) {
    if (value != insideX_) {
      for (int j = 0; j < model_.parameterCount(); ++j) {
        if (j != k_) rate_[j] = (fitted[j] - inside_[j]) / (value - insideX_);
      }
    }
    inside_ = fitted;
    insideX_ = value;
    insideQ_ = q;
  }

  // Where q crosses the threshold between the last point inside and the
  // point outside at outX (q = outQ): the bracket halved kHalvings times,
  // then sqrt(q) interpolated linearly within it.
  double crossing(double outX, double outQ) {
    if (std::isnan(outQ)) outQ = std::numeric_limits<double>::infinity();
    for (int h = 0; h < kHalvings; ++h) {
      const double mid = 0.5 * (insideX_ + outX);
      std::vector<double> midFit;
      const ProfilePoint m = refit(mid, midFit);
      if (m.q < settings_.threshold) {
        insideX_ = mid;
        insideQ_ = m.q;
        inside_ = midFit;
      } else {
        outX = mid;
        outQ = std::isnan(m.q) ? std::numeric_limits<double>::infinity() : m.q;
      }
    }
    const double zIn = rootOf(insideQ_), zOut = rootOf(outQ);
    const double z = std::sqrt(settings_.threshold);
    double end = outX;
    if (std::isfinite(zOut) && zOut > zIn) {
      end = insideX_ + (outX - insideX_) * (z - zIn) / (zOut - zIn);
    }
    return end;
  }

  const ResidualModel& model_;
  double sseHat_, sigma2_;
  int k_;
  const double* lo_;
  const double* hi_;
  const ProfileSettings& settings_;
  std::vector<int> others_;
  std::vector<double> inside_;  // the fitted point at the last value inside
  double insideX_, insideQ_ = 0;
  // How the others move with x_k along the profile: first the linear
  // prediction (the covariance's column), then the secant through the last
  // two fitted points; a start on that line needs few iterations.
  std::vector<double> rate_;
  Walk walk_;
};

Walk walk(const ResidualModel& model, const std::vector<double>& xhat, double sseHat,
          double sigma2, double se, const std::vector<double>& slope, int k, int direction,
          const double* lo, const double* hi, const ProfileSettings& settings) {
  // A coefficient without a usable standard error steps by a twentieth of
  // its bound range.
  const bool known = std::isfinite(se) && se > 0;
  const double unit = known ? se : (hi[k] - lo[k]) / 20.0;
  Walker walker(model, xhat, sseHat, sigma2, slope, k, lo, hi, settings);
  if (settings.walk == ProfileWalk::Predicted && known) {
    return walker.runPredicted(xhat[k], se, direction);
  }
  return walker.run(xhat[k], unit, direction);
}

// A walk as bytes and back, for a walk made in another process (a field
// added to Walk belongs here too; its size stands guard, result_codec.cpp).
static_assert(sizeof(Walk) == 56, "Walk changed: bring walkFields in step, then this size");

template <class Bytes, class Record>
void walkFields(Bytes& b, Record& w) {
  fields(b, w.points);
  fields(b, w.end);
  b.item(w.lowerMinimum);
  b.item(w.evaluations);
}

std::string encodeWalk(const Walk& w) {
  ByteWriter out;
  walkFields(out, w);
  return out.bytes();
}

bool decodeWalk(const std::string& bytes, Walk& w) {
  ByteReader in(bytes);
  walkFields(in, w);
  return in.complete();
}

}  // namespace

ProfileSettings profileSettings(JacobianSource source) {
  ProfileSettings s;
  s.fit.jacobian = source;
  if (source == JacobianSource::Exact) s.walk = ProfileWalk::Predicted;
  return s;
}

std::vector<Profile> computeProfiles(const ResidualModel& model, const std::vector<double>& xhat,
                                     double sseHat, double sigma2, const std::vector<double>& se,
                                     const std::vector<double>& covariance, const double* lo,
                                     const double* hi, const ProfileSettings& settings,
                                     const TaskRunner& runner) {
  const int P = model.parameterCount();
  if (!(sigma2 > 0) || !std::isfinite(sigma2)) return {};
  std::vector<Walk> walks(2 * P);
  auto encode = [&](int t) { return encodeWalk(walks[t]); };
  auto decode = [&](int t, const std::string& bytes) { return decodeWalk(bytes, walks[t]); };
  runner.spread(2 * P, [&](int t) {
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
  }, {.encode = encode, .decode = decode});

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
