/*
 * Builds the residual Jacobian at x for a chosen list of parameters, from the model's own
 * derivatives when asked for and available, otherwise from differences. The difference path keeps
 * a list of unfinished columns: each round evaluates their displaced points as one batch, forms
 * the columns it can, and requeues the rest with the other side or a smaller step. A side counts
 * only if its evaluation succeeded on the same piece as the base point.
 */
#include "lsfit/jacobian.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vrfb::lsfit {

namespace {

// Retries allowed after the first step: h, h/10, h/100 and h/1000 are tried before a column is
// given up.
constexpr int kShrinks = 3;
constexpr double kShrinkFactor = 10.0;

struct Side {
  std::vector<double> r;
  Evaluation eval;
  double at = 0;  // the value of x_k evaluated
};

// A column still to be formed, with its current step; it is carried from round to round until a
// side counts or the shrinks run out.
struct Pending {
  int column = 0;
  double h = 0;
  int shrinks = 0;
  Side plus, minus;
  bool evalPlus = true, evalMinus = true;  // the sides this round evaluates
};

// The sides of every pending column this round evaluates, as one batch;
// returns how many.
int evaluateSides(const ResidualModel& model, const double* x, const std::vector<int>& parameters,
                  const TaskRunner& runner, std::vector<Pending>& pending) {
  const int M = model.residualCount();
  const int P = model.parameterCount();
  std::vector<std::pair<int, bool>> tasks;  // (pending entry, plus side)
  for (std::size_t i = 0; i < pending.size(); ++i) {
    Pending& p = pending[i];
    // A side not evaluated in this round does not count in it.
    if (p.evalPlus) {
      tasks.emplace_back(static_cast<int>(i), true);
    } else {
      p.plus.eval = Evaluation{};
    }
    if (p.evalMinus) {
      tasks.emplace_back(static_cast<int>(i), false);
    } else {
      p.minus.eval = Evaluation{};
    }
  }
  // Tasks do not depend on each other's order: each writes only its own Side and works on its own
  // copy of x. The results are read once run returns, so it must not return before its last task
  // is done.
  runner.run(static_cast<int>(tasks.size()), [&](int t) {
    Pending& p = pending[tasks[t].first];
    const bool plus = tasks[t].second;
    Side& side = plus ? p.plus : p.minus;
    const int k = parameters[p.column];
    std::vector<double> point(x, x + P);
    point[k] = plus ? x[k] + p.h : x[k] - p.h;
    // The coordinate as rounded, so that the divisor later is the displacement really made and not
    // the nominal h.
    side.at = point[k];
    side.r.assign(M, 0.0);
    side.eval = model.evaluate(point.data(), side.r.data(), nullptr);
  });
  return static_cast<int>(tasks.size());
}

// Forms column p.column from its sides where one of them counts; returns
// false when neither does (the column is then still to be formed).
bool formColumn(const Pending& p, const double* x, const double* r0, const Evaluation& base,
                int k, Jacobian& J) {
  const int M = J.rows;
  // A difference across two pieces is not used, even when the evaluation succeeded.
  const bool plusOk = p.plus.eval.ok && p.plus.eval.piece == base.piece;
  const bool minusOk = p.minus.eval.ok && p.minus.eval.piece == base.piece;
  if (!plusOk && !minusOk) return false;
  JacobianColumn& c = J.columns[p.column];
  double* col = J.values.data() + static_cast<std::size_t>(p.column) * M;
  if (plusOk && minusOk) {
    const double span = p.plus.at - p.minus.at;
    for (int i = 0; i < M; ++i) col[i] = (p.plus.r[i] - p.minus.r[i]) / span;
    c.kind = Difference::Central;
  } else {
    const Side& s = plusOk ? p.plus : p.minus;
    // Negative for the minus side, which gives the backward difference its right sign; r0 must
    // hold the residuals at x.
    const double span = s.at - x[k];
    for (int i = 0; i < M; ++i) col[i] = (s.r[i] - r0[i]) / span;
    c.kind = plusOk ? Difference::Forward : Difference::Backward;
  }
  c.step = p.h;
  return true;
}

}  // namespace

int Jacobian::missingColumns() const {
  return static_cast<int>(std::count_if(columns.begin(), columns.end(), [](const JacobianColumn& c) {
    return c.kind == Difference::None;
  }));
}

Jacobian differenceJacobian(const ResidualModel& model, const double* x, const double* r0,
                            const Evaluation& base, const std::vector<int>& parameters,
                            const TaskRunner& runner, double relativeStep,
                            DifferenceScheme scheme) {
  const int M = model.residualCount();
  Jacobian J;
  J.rows = M;
  J.cols = static_cast<int>(parameters.size());
  J.values.assign(static_cast<std::size_t>(M) * J.cols, 0.0);
  J.columns.resize(parameters.size());

  std::vector<Pending> pending;
  for (int j = 0; j < J.cols; ++j) {
    const int k = parameters[j];
    J.columns[j].parameter = k;
    Pending p;
    p.column = j;
    // Relative to x_k but not below relativeStep itself: with 1e-4, x_k = 50 gives 5e-3 and x_k =
    // 0.2 gives 1e-4.
    p.h = relativeStep * std::max(std::fabs(x[k]), 1.0);
    pending.push_back(std::move(p));
  }

  const bool forward = scheme == DifferenceScheme::Forward;
  for (Pending& p : pending) p.evalMinus = !forward;
  while (!pending.empty()) {
    J.evaluations += evaluateSides(model, x, parameters, runner, pending);
    std::vector<Pending> next;
    for (Pending& p : pending) {
      if (formColumn(p, x, r0, base, parameters[p.column], J)) continue;
      // True only just after a forward try, so each step size gets one backward try before it
      // shrinks.
      if (forward && p.evalPlus && !p.evalMinus) {
        // The forward side does not count: the backward one at the same step.
        p.evalPlus = false;
        p.evalMinus = true;
        next.push_back(std::move(p));
      } else if (p.shrinks < kShrinks) {
        // The central scheme comes here when neither side counted; the forward scheme starts again
        // with the plus side.
        p.evalPlus = true;
        p.evalMinus = !forward;
        p.h /= kShrinkFactor;
        ++p.shrinks;
        next.push_back(std::move(p));
      } else {
        // The column's values stay at the zeros assigned above, so only the kind tells it from a
        // column that is truly zero.
        J.columns[p.column].kind = Difference::None;
        J.columns[p.column].step = p.h;
      }
    }
    pending = std::move(next);
  }
  return J;
}

Jacobian exactColumns(const double* jacobian, int M, int P, const std::vector<int>& parameters) {
  Jacobian J;
  J.rows = M;
  J.cols = static_cast<int>(parameters.size());
  J.values.resize(static_cast<std::size_t>(M) * J.cols);
  J.columns.resize(parameters.size());
  for (int j = 0; j < J.cols; ++j) {
    const int k = parameters[j];
    J.columns[j] = {k, Difference::Exact, 0.0};
    double* col = J.values.data() + static_cast<std::size_t>(j) * M;
    // Turns row-by-row storage into column-by-column: with P = 3 and k = 2, row 1 is read from
    // element 5.
    for (int i = 0; i < M; ++i) col[i] = jacobian[static_cast<std::size_t>(i) * P + k];
  }
  return J;
}

Jacobian modelJacobian(const ResidualModel& model, const double* x, const double* r0,
                       const Evaluation& base, const std::vector<int>& parameters,
                       const TaskRunner& runner, JacobianSource source, double relativeStep,
                       DifferenceScheme scheme) {
  if (source == JacobianSource::Exact && model.providesJacobian()) {
    const int M = model.residualCount(), P = model.parameterCount();
    std::vector<double> r(M), full(static_cast<std::size_t>(M) * P);
    bool derivatives = false;
    const Evaluation e = model.evaluateWithJacobian(x, r.data(), nullptr, full.data(), derivatives);
    if (e.ok && derivatives) {
      Jacobian J = exactColumns(full.data(), M, P, parameters);
      J.evaluations = 1;
      return J;
    }
    Jacobian J = differenceJacobian(model, x, r0, base, parameters, runner, relativeStep, scheme);
    // The exact attempt that gave no usable derivatives still counts as one evaluation.
    ++J.evaluations;
    return J;
  }
  return differenceJacobian(model, x, r0, base, parameters, runner, relativeStep, scheme);
}

}  // namespace vrfb::lsfit
