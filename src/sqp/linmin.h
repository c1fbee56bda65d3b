// Derivative-free minimisation of a function of one variable on an interval
// (golden section combined with parabolic interpolation), by reverse
// communication.
#pragma once

namespace vrfb::sqp {

// Everything LINMIN keeps between the calls of one line search. The caller
// owns it (the optimizer keeps it in its own state object), so independent
// searches may run side by side. Its contents are meaningful only to LINMIN.
struct LinminState {
  double a = 0.0, b = 0.0;                      // interval of uncertainty
  double x = 0.0, w = 0.0, v = 0.0;             // best, second and previous second best points
  double fx = 0.0, fw = 0.0, fv = 0.0;          // their function values
  double u = 0.0, fu = 0.0;                     // last trial point and its value
  double d = 0.0, e = 0.0;                      // last step and the step before
  double tol1 = 0.0, tol2 = 0.0;                // tolerances of the current pass
};

// One call of the search on [ax, bx] with absolute tolerance tol (a
// relative tolerance 1.5e-8 is added).
//
// Protocol: set state = 0 and call (f is ignored); the call returns the
// first abscissa with state = 1. Evaluate the function there and call again
// with the value in f; the calls return further abscissae with state = 2.
// When a call returns with state = 3 the search is finished and the value
// returned is the result: the evaluated point with the smallest function
// value. Any state other than 1 or 2 starts a new search. A NaN function
// value (a failed evaluation) counts as worse than every number, so the
// result is a point with a numeric value whenever one was evaluated. The
// caller must not change state or st between the calls of one search.
double LINMIN(int& state, double ax, double bx, double f, double tol, LinminState& st);

}  // namespace vrfb::sqp
