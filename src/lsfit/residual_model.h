// ResidualModel: what the fit analysis needs of a model, a vector of
// residuals r(x) (measured minus modelled values) at a point x of P
// parameters. The least-squares fit, the difference Jacobian, the
// uncertainty and the profiles work only through this interface, so that
// they can be checked against test doubles with known answers; the cell's
// two-stage simulation is one implementation (cell_residuals.h).
//
// A model may be piecewise smooth: the cell's residuals jump where a
// cut-off voltage moves past an output time (a "wall"). Each evaluation
// names the smooth piece its point lies on; two points with the same piece
// are joined by a smooth stretch of r, and a difference quotient is only
// formed between such points.
#pragma once

#include <cstdint>
#include <vector>

namespace vrfb::lsfit {

// What one evaluation produced besides the residuals.
struct Evaluation {
  bool ok = false;         // false: the model has no residuals there (a failed simulation)
  std::int64_t piece = 0;  // the smooth piece of the point (see above)
};

class ResidualModel {
 public:
  virtual ~ResidualModel() = default;
  virtual int parameterCount() const = 0;  // P
  virtual int residualCount() const = 0;   // M

  // Residuals at x[P] into r[M]. counted[M] (may be null) receives 1 for a
  // residual that carries information at x and 0 for one that does not (the
  // cell: a row a stage did not reach whose measured value is 0, which is 0
  // against 0 whatever x is). When the result is not ok, r and counted are
  // unspecified. Must be safe to call from several threads at once.
  virtual Evaluation evaluate(const double* x, double* r, unsigned char* counted) const = 0;

  // What the sum of squares is divided by for the objective: M - P, the
  // compared values less the fitted ones. A form with extra residuals keeps
  // the divisor of the form it extends, so that objectives compare.
  virtual double objectiveDivisor() const { return residualCount() - parameterCount(); }
};

// The sum of squares of r[M], added in pairs ((r1^2 + r2^2) + (r3^2 + r4^2)
// ...), the order in which the estimation sums the two stages of each row,
// so that the cell's objective comes out bit for bit as the default method
// computes it.
double sumOfSquares(const double* r, int M);

// The program's objective: the sum of squares over the model's divisor.
inline double objectiveOf(const ResidualModel& model, double sse) {
  return sse / model.objectiveDivisor();
}

// All parameter indices 0 .. P-1.
std::vector<int> allParameters(int P);

}  // namespace vrfb::lsfit
