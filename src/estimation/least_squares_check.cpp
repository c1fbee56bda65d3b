/*
 * Predicts how far the sum of squares could still fall from a given point, and words a notice if
 * the fall is large enough. The residuals at the point give the noise variance, their Jacobian
 * gives a linear model, and a bounded least-squares solve gives that model's lowest sum. Every
 * early return leaves the flag made false, which the notice function takes as nothing to say.
 */
#include "estimation/least_squares_check.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "estimation/report.h"
#include "estimation/row_residuals.h"
#include "io/text_format.h"
#include "lsfit/jacobian.h"
#include "sqp/lsi.h"

namespace vrfb::estimation {

namespace {

// The least value of ||r + J d||^2 over the steps d that keep x + d within
// [lo, hi], over the Jacobian's columns that found a smooth neighbour (the
// others stay put); none when the constrained problem cannot be solved.
std::optional<double> linearMinimum(const lsfit::Jacobian& J, const std::vector<double>& r,
                                    const double* x, const double* lo, const double* hi) {
  const int M = J.rows;
  // Maps the solver's columns to Jacobian columns. If column 2 of five has no smooth neighbour,
  // free is {0, 1, 3, 4}, so n = 4 and mg = 8.
  std::vector<int> free;
  for (int j = 0; j < J.cols; ++j) {
    if (J.columns[j].kind != lsfit::Difference::None) free.push_back(j);
  }
  const int n = static_cast<int>(free.size());
  const int mg = 2 * n;  // d_k >= lo_k - x_k and -d_k >= x_k - hi_k
  // The matrices are stored by columns: row i of column c is at c * rows + i. For n = 5 and mg =
  // 10, w holds 6 * 12 + 20 = 92 values.
  std::vector<double> E(static_cast<std::size_t>(M) * n), f(M), G(static_cast<std::size_t>(mg) * n, 0.0),
      h(mg), d(n), w(static_cast<std::size_t>(n + 1) * (mg + 2) + 2 * mg);
  std::vector<int> jw(mg);
  // LSI minimises ||E d - f||, so f = -r turns this into ||J d + r||.
  for (int i = 0; i < M; ++i) f[i] = -r[i];
  for (int c = 0; c < n; ++c) {
    const int k = J.columns[free[c]].parameter;
    for (int i = 0; i < M; ++i) E[static_cast<std::size_t>(c) * M + i] = J(i, free[c]);
    G[static_cast<std::size_t>(c) * mg + c] = 1.0;
    G[static_cast<std::size_t>(c) * mg + n + c] = -1.0;
    // With x = 2, lo = 1 and hi = 5 the two entries are -1 and -3, which confine d to [-1, 3].
    h[c] = lo[k] - x[k];
    h[n + c] = x[k] - hi[k];
  }
  double norm = 0.0;
  int mode = 0;
  sqp::LSI(E.data(), f.data(), G.data(), h.data(), M, M, mg, mg, n, d.data(), norm, w.data(),
           jw.data(), mode);
  // Mode 1 is the solver's success code; norm is the length of the remaining residual, so its
  // square is the sum of squares.
  if (mode != 1) return std::nullopt;
  return norm * norm;
}

}  // namespace

LeastSquaresCheck checkGaussNewtonStep(const RunDescription& run, const double* X,
                                       parallel::WorkerPool& pool) {
  LeastSquaresCheck c;
  const RunInputs& in = run.inputs;
  const RowResiduals model(run);
  const int M = model.residualCount();
  std::vector<double> r(M);
  std::vector<unsigned char> counted(M);
  SimulationRows rows;
  const lsfit::Evaluation base = model.evaluate(X, r.data(), counted.data(), rows);
  c.simulations = 1;
  const int rowsCounted = static_cast<int>(std::count(counted.begin(), counted.end(), 1));
  // The variance divides by the counted rows less P, so at least one more row than parameters is
  // needed: with P = 5, six rows leave a divisor of 1.
  if (!base.ok || rowsCounted <= in.P) return c;
  c.sse = sumOfSquares(rows.rows.data(), rows.N);
  c.sigma2 = c.sse / (rowsCounted - in.P);
  // The negated test also stops a NaN, and a zero variance could not serve as the unit of the
  // division below.
  if (!(c.sigma2 > 0) || !std::isfinite(c.sigma2)) return c;

  const lsfit::Jacobian J =
      lsfit::differenceJacobian(model, X, r.data(), base, lsfit::allParameters(in.P),
                                lsfit::TaskRunner(&pool), lsfit::kRelativeStep);
  c.simulations += J.evaluations;
  if (J.missingColumns() == J.cols) return c;
  const std::optional<double> predicted = linearMinimum(J, r, X, in.XLOW, in.XUPP);
  if (!predicted) return c;
  c.predictedSse = *predicted;
  // For example, sse = 20 with 25 counted rows and P = 5 gives sigma2 = 1; a predicted sum of 17
  // is then 3 noise units lower.
  c.noiseUnits = (c.sse - c.predictedSse) / c.sigma2;
  c.made = std::isfinite(c.noiseUnits);
  return c;
}

std::optional<std::string> leastSquaresNotice(const LeastSquaresCheck& c) {
  if (!c.made || !(c.noiseUnits >= 1.0)) return std::nullopt;
  // Two significant digits.
  const double scale = std::pow(10.0, std::floor(std::log10(c.noiseUnits)) - 1.0);
  // 123.4 has scale 10 and becomes 120; 1.27 has scale 0.1 and becomes 1.3. The format is chosen
  // from the rounded value, so 9.97 prints as 10, not 10.0.
  const double n = std::round(c.noiseUnits / scale) * scale;
  return "the least-squares minimum lies about " + io::format(n < 10 ? "%.1f" : "%.0f", n) +
         " noise units below this result; --method least-squares fits it and reports the "
         "uncertainty";
}

void noteLeastSquaresMinimum(EstimationRun& run) {
  const LeastSquaresCheck c = checkGaussNewtonStep(run.description, run.X, run.pool);
  if (auto text = leastSquaresNotice(c)) writeNotice(*text);
}

}  // namespace vrfb::estimation
