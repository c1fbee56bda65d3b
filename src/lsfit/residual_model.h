// ResidualModel: what the fitting numerics need of a model, a vector of M
// residuals r(x) (measured minus modelled values) at a point x of P
// parameters. The least-squares fit, the difference Jacobian, the
// uncertainty, the profiles and the multi-start work only through this
// interface, so that they can be checked against test doubles with known
// answers; the application's simulation is one implementation.
//
// What an implementation must guarantee:
//   - evaluate() is a function of x alone: the same x gives the same
//     Evaluation and the same residuals, bit for bit, at any time and on any
//     thread (the fit re-evaluates points it has seen, and the results must
//     not depend on the thread count);
//   - evaluate() may be called from several threads at once;
//   - a point where the model has no residuals (its computation failed) is
//     reported by Evaluation::ok = false, never by an exception; the
//     numerics treat such a point as unusable (a rejected trial point, a
//     difference side that does not count) and never as an error.
//
// A model may be piecewise smooth: the residuals of a simulated curve that
// ends at a stopping condition jump where that end moves past a compared
// time (a "wall"). Each evaluation
// names the smooth piece its point lies on; two points with the same piece
// are joined by a smooth stretch of r, and a difference quotient is only
// formed between such points.
//
// Exact Jacobian (optional). A model that can compute the derivatives
// dr_i/dx_k along with the residuals (for instance by integrating the
// sensitivity equations of a simulation with it) says so by
// providesJacobian() and overrides evaluateWithJacobian(); the numerics then
// take its Jacobian instead of differences where the caller asks for it
// (FitSettings::jacobian, analyseUncertainty). The default says "not
// available", so a model that wraps or joins others forwards both to them:
// the rows are row-major, so the rows of a part are one block.
#pragma once

#include <cstdint>
#include <vector>

namespace vrfb::lsfit {

// What one evaluation produced besides the residuals.
struct Evaluation {
  bool ok = false;         // false: the model has no residuals there (its computation failed)
  std::int64_t piece = 0;  // the smooth piece of the point (see above)
};

class ResidualModel {
 public:
  virtual ~ResidualModel() = default;
  virtual int parameterCount() const = 0;  // P
  virtual int residualCount() const = 0;   // M

  // Residuals at x[P] into r[M]. counted[M] (may be null) receives 1 for a
  // residual that carries information at x and 0 for one that does not (a
  // compared value the simulated curve did not reach and that is 0 against 0
  // whatever x is). The counted residuals are what the noise variance of the
  // uncertainty is estimated from. When the result is not ok, r and counted
  // are unspecified.
  virtual Evaluation evaluate(const double* x, double* r, unsigned char* counted) const = 0;

  // What the sum of squares is divided by for the objective (reported, and
  // the noise variance of the fit's stopping rule): M - P, the compared
  // values less the fitted ones. A form with extra residuals keeps the
  // divisor of the form it extends, so that objectives compare.
  virtual double objectiveDivisor() const { return residualCount() - parameterCount(); }

  // Whether evaluateWithJacobian() gives derivatives (default: no).
  virtual bool providesJacobian() const { return false; }

  // The residuals and counted flags exactly as evaluate() gives them at x
  // (the same Evaluation and the same bits), and, where `derivatives` is set
  // true, the Jacobian of the residuals on the point's smooth piece into
  // jacobian[M x P] row-major: jacobian[i * P + k] = dr_i/dx_k, every
  // column. `derivatives` false: the model has residuals at x but no
  // derivatives there (jacobian is then unspecified, and the numerics
  // difference instead). The same guarantees as evaluate() (a function of x
  // alone, callable from several threads). The default evaluates and gives
  // no derivatives.
  virtual Evaluation evaluateWithJacobian(const double* x, double* r, unsigned char* counted,
                                          double* jacobian, bool& derivatives) const {
    (void)jacobian;
    derivatives = false;
    return evaluate(x, r, counted);
  }
};

// The sum of squares of r[M], added in pairs ((r1^2 + r2^2) + (r3^2 + r4^2)
// ...), with a last single term when M is odd. Every sum of squares of the
// numerics is formed so: a model whose residuals come in pairs (the cell's
// two stages of each row) gets it bit for bit as its own objective sums it.
double sumOfSquares(const double* r, int M);

// The program's objective: the sum of squares over the model's divisor.
inline double objectiveOf(const ResidualModel& model, double sse) {
  return sse / model.objectiveDivisor();
}

// All parameter indices 0 .. P-1.
std::vector<int> allParameters(int P);

}  // namespace vrfb::lsfit
