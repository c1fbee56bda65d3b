#include "sqp/linmin.h"

#include <cmath>

namespace vrfb::sqp {

namespace {
constexpr double GOLDEN = 0.381966011;  // (3 - sqrt 5)/2 as the decimal literal
constexpr double EPS = 1.5e-8;          // relative tolerance, about sqrt of the unit roundoff

// fu <= fv, where a NaN value (a failed evaluation) is worse than every
// number: otherwise a NaN at the first abscissa would stay the best value
// for good, since no comparison with it holds, and the search would hand
// back that failed point as its result.
bool noWorse(double fu, double fv) { return fu <= fv || (std::isnan(fv) && !std::isnan(fu)); }

// |magnitude| with the sign of s, + when s >= 0.
double with_sign(double magnitude, double s) {
  const double m = std::fabs(magnitude);
  return s >= 0.0 ? m : -m;
}
}  // namespace

// Golden section combined with parabolic interpolation through x, w, v.
// A parabolic step is taken only when it falls inside the interval and is
// less than half the step before last (so the steps must shrink); otherwise
// a golden-section step into the larger part of the interval guarantees
// linear convergence. No trial point is closer than tol1 to x.
namespace {

// First call: the search starts at the golden-section point of [ax, bx].
double startSearch(double ax, double bx, LinminState& s) {
  s.a = ax;
  s.b = bx;
  s.e = 0.0;
  s.d = 0.0;
  s.x = s.a + GOLDEN * (s.b - s.a);
  s.w = s.x;
  s.v = s.x;
  s.u = s.x;
  return s.x;
}

// The value fu at the trial point u narrows the bracket [a, b] and updates
// the best point x and the two next best, w and v.
void takeTrialValue(double fu, LinminState& s) {
  s.fu = fu;
  if (noWorse(s.fu, s.fx)) {
    if (s.u >= s.x) {
      s.a = s.x;
    } else {
      s.b = s.x;
    }
    s.v = s.w;
    s.fv = s.fw;
    s.w = s.x;
    s.fw = s.fx;
    s.x = s.u;
    s.fx = s.fu;
    return;
  }
  if (s.u < s.x) {
    s.a = s.u;
  } else {
    s.b = s.u;
  }
  if (noWorse(s.fu, s.fw) || s.w == s.x) {
    s.v = s.w;
    s.fv = s.fw;
    s.w = s.u;
    s.fw = s.fu;
  } else if (noWorse(s.fu, s.fv) || s.v == s.x || s.v == s.w) {
    s.v = s.u;
    s.fv = s.fu;
  }
}

// The next trial point u: the minimiser of the parabola through x, w and v
// when it is acceptable, a golden-section step into the larger part of the
// bracket otherwise, and never closer than tol1 to x. State 3 with x when
// the bracket has become small enough.
double nextPoint(int& state, double tol, LinminState& s) {
  const double m = 0.5 * (s.a + s.b);
  s.tol1 = EPS * std::fabs(s.x) + tol;
  s.tol2 = 2.0 * s.tol1;
  if (std::fabs(s.x - m) <= s.tol2 - 0.5 * (s.b - s.a)) {
    state = 3;
    return s.x;
  }

  double p = 0.0, q = 0.0, r = 0.0;
  if (std::fabs(s.e) > s.tol1) {
    r = (s.x - s.w) * (s.fx - s.fv);
    q = (s.x - s.v) * (s.fx - s.fw);
    p = (s.x - s.v) * q - (s.x - s.w) * r;
    q = 2.0 * (q - r);
    if (q > 0.0) p = -p;
    if (q < 0.0) q = -q;
    r = s.e;
    s.e = s.d;
  }

  // Written as the negation of "the parabolic step is acceptable" so that a
  // fit through a NaN value (p, q NaN) takes the golden-section step.
  const bool parabolic =
      std::fabs(p) < 0.5 * std::fabs(q * r) && p > q * (s.a - s.x) && p < q * (s.b - s.x);
  if (!parabolic) {
    s.e = s.x >= m ? s.a - s.x : s.b - s.x;
    s.d = GOLDEN * s.e;
  } else {
    s.d = p / q;
    // The guard looks at the point evaluated last, not at the new one: a
    // search that has just sampled next to an end of the interval moves by
    // tol1 towards the middle.
    if (s.u - s.a < s.tol2 || s.b - s.u < s.tol2) s.d = with_sign(s.tol1, m - s.x);
  }

  if (std::fabs(s.d) < s.tol1) s.d = with_sign(s.tol1, s.d);
  s.u = s.x + s.d;
  state = 2;
  return s.u;
}

}  // namespace

double LINMIN(int& state, double ax, double bx, double f, double tol, LinminState& s) {
  if (state == 1) {
    s.fx = f;
    s.fv = s.fx;
    s.fw = s.fv;
  } else if (state == 2) {
    takeTrialValue(f, s);
  } else {
    state = 1;
    return startSearch(ax, bx, s);
  }
  return nextPoint(state, tol, s);
}

}  // namespace vrfb::sqp
