#include "lsfit/least_squares.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>

#include <ceres/ceres.h>

#include "io/text_format.h"
#include "lsfit/fit_chain.h"
#include "lsfit/linear_analysis.h"

namespace vrfb::lsfit {

namespace {

// The residual block of the fit: the free parameters as one parameter block
// of Ceres, the fixed ones filled in from the template point. It remembers
// the last point it evaluated and the Jacobian at the last point asked for,
// since the trust-region method asks for the residuals of a trial point and
// then, once the point is taken, for residuals and Jacobian at it again.
class FitCost final : public ceres::CostFunction {
 public:
  FitCost(const ResidualModel& model, std::vector<double> point, std::vector<int> free,
          const TaskRunner& runner, const FitSettings& settings)
      : maxStep_(settings.maxStep),
        model_(model),
        point_(std::move(point)),
        free_(std::move(free)),
        runner_(runner),
        relativeStep_(settings.relativeStep),
        scheme_(settings.differences),
        broydenUpdates_(settings.broydenUpdates),
        exact_(settings.jacobian == JacobianSource::Exact && model.providesJacobian()) {
    set_num_residuals(model.residualCount());
    mutable_parameter_block_sizes()->push_back(static_cast<int>(free_.size()));
  }

  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override {
    std::vector<double> x = point_;
    for (std::size_t j = 0; j < free_.size(); ++j) x[free_[j]] = parameters[0][j];
    // A trial point further than maxStep from the current point (where the
    // last Jacobian was formed) in any parameter is refused unevaluated: the
    // trust region then shrinks, as after a failed simulation.
    if (haveJacobian_ && jacobians == nullptr) {
      for (std::size_t k = 0; k < x.size(); ++k) {
        if (std::fabs(x[k] - jacobianX_[k]) > maxStep_) {
          ++trials_;
          return false;
        }
      }
    }
    if (!(haveLast_ && x == lastX_)) {
      evaluate(x, jacobians != nullptr || derivativesAtTrial());
      ++trials_;
    }
    if (!lastEval_.ok) return false;
    std::copy(lastR_.begin(), lastR_.end(), residuals);
    if (jacobians != nullptr && jacobians[0] != nullptr && !(haveJacobian_ && x == jacobianX_)) {
      formJacobian(x);
    }
    if (jacobians != nullptr && jacobians[0] != nullptr) {
      const int M = jacobian_.rows, n = jacobian_.cols;
      for (int i = 0; i < M; ++i) {
        for (int j = 0; j < n; ++j) jacobians[0][i * n + j] = jacobian_(i, j);
      }
    }
    return true;
  }

  int evaluations() const { return evaluations_; }
  const std::vector<double>& lastPoint() const { return lastX_; }
  const Jacobian& jacobian() const { return jacobian_; }

 private:
  // Whether a trial point is evaluated with the model's derivatives: when
  // it is the first since the last Jacobian (a step that follows a taken one
  // is mostly taken too; after a rejection the next is more often rejected)
  // and, taken, it would get a new Jacobian rather than a Broyden update.
  // Measured on the examples against evaluating every trial point with them
  // and none: the fit's work in plain simulations 256 against 379 and 263
  // on examples/basic, the whole analysis's 1489 against 1623 and 1918.
  bool derivativesAtTrial() const {
    return exact_ && trials_ == 0 && !(haveJacobian_ && updates_ < broydenUpdates_);
  }

  // The residuals at x (with the model's derivatives when `derivatives`)
  // become the last evaluation.
  void evaluate(const std::vector<double>& x, bool derivatives) const {
    const int M = model_.residualCount();
    lastX_ = x;
    lastR_.assign(M, 0.0);
    lastDerivatives_ = false;
    if (derivatives) {
      lastFull_.resize(static_cast<std::size_t>(M) * model_.parameterCount());
      lastEval_ = model_.evaluateWithJacobian(x.data(), lastR_.data(), nullptr, lastFull_.data(),
                                              lastDerivatives_);
    } else {
      lastEval_ = model_.evaluate(x.data(), lastR_.data(), nullptr);
    }
    haveLast_ = true;
    ++evaluations_;
  }

  // The Jacobian at x, the last point evaluated: updated from the last one
  // where FitSettings::broydenUpdates allows it, the model's own where the
  // settings ask for it and the model has it at x, differenced otherwise.
  void formJacobian(const std::vector<double>& x) const {
    // Exactly one trial since the last Jacobian: the step to x was taken at
    // the first try.
    const bool update = haveJacobian_ && updates_ < broydenUpdates_ && trials_ == 1 &&
                        lastEval_.piece == jacobianPiece_;
    if (update) {
      broydenUpdate(x);
      ++updates_;
    } else if (exact_ && (lastDerivatives_ || evaluateDerivatives(x))) {
      jacobian_ = exactColumns(lastFull_.data(), model_.residualCount(), model_.parameterCount(),
                               free_);
      updates_ = 0;
    } else {
      jacobian_ = differenceJacobian(model_, x.data(), lastR_.data(), lastEval_, free_, runner_,
                                     relativeStep_, scheme_);
      evaluations_ += jacobian_.evaluations;
      updates_ = 0;
    }
    haveJacobian_ = true;
    jacobianX_ = x;
    jacobianR_ = lastR_;
    jacobianPiece_ = lastEval_.piece;
    trials_ = 0;
  }

  // Evaluates the last point x again, with the derivatives (the same
  // residuals, by the model's contract); returns whether the model has them
  // there. A model whose second evaluation differs after all (a run being
  // stopped) gets differences.
  bool evaluateDerivatives(const std::vector<double>& x) const {
    const std::int64_t piece = lastEval_.piece;
    evaluate(x, true);
    return lastDerivatives_ && lastEval_.ok && lastEval_.piece == piece;
  }

  // J += (dr - J s) s^T / (s^T s), s the step from the Jacobian's point to
  // x in the free parameters and dr the change of the residuals.
  void broydenUpdate(const std::vector<double>& x) const {
    const int M = jacobian_.rows, n = jacobian_.cols;
    std::vector<double> s(n);
    double ss = 0;
    for (int j = 0; j < n; ++j) {
      s[j] = x[free_[j]] - jacobianX_[free_[j]];
      ss += s[j] * s[j];
    }
    if (!(ss > 0)) return;
    for (int i = 0; i < M; ++i) {
      double js = 0;
      for (int j = 0; j < n; ++j) js += jacobian_(i, j) * s[j];
      const double miss = (lastR_[i] - jacobianR_[i]) - js;
      for (int j = 0; j < n; ++j) {
        jacobian_.values[static_cast<std::size_t>(j) * M + i] += miss * s[j] / ss;
      }
    }
  }

  double maxStep_;
  const ResidualModel& model_;
  std::vector<double> point_;
  std::vector<int> free_;
  const TaskRunner& runner_;
  double relativeStep_;
  DifferenceScheme scheme_;
  int broydenUpdates_;
  bool exact_;  // the model's own Jacobians
  mutable bool haveLast_ = false;
  mutable std::vector<double> lastX_, lastR_;
  mutable Evaluation lastEval_;
  mutable bool lastDerivatives_ = false;  // lastFull_ holds the derivatives at lastX_
  mutable std::vector<double> lastFull_;   // [M x P] row-major
  mutable bool haveJacobian_ = false;
  mutable Jacobian jacobian_;
  mutable std::vector<double> jacobianX_, jacobianR_;  // its point and residuals there
  mutable std::int64_t jacobianPiece_ = 0;
  mutable int updates_ = 0;  // Broyden updates since the last differenced Jacobian
  mutable int trials_ = 0;   // points evaluated since the last Jacobian
  mutable int evaluations_ = 0;
};

// The stopping rules of the fit and the per-iteration record, run by Ceres
// after every iteration (the parameter block then holds the current point).
class FitMonitor final : public ceres::IterationCallback {
 public:
  FitMonitor(const FitCost& cost, const std::vector<double>& free, std::vector<double> point,
             std::vector<int> freeIndex, const FitSettings& settings,
             FunctionRef<void(const IterationRecord&)> onIteration, FitResult& result,
             const double* lo, const double* hi, int iterationOffset, int evaluationOffset,
             double divisor)
      : divisor_(divisor),
        evaluationOffset_(evaluationOffset),
        lo_(lo),
        hi_(hi),
        iterationOffset_(iterationOffset),
        onBoundSteps_(freeIndex.size(), 0),
        cost_(cost),
        free_(free),
        point_(std::move(point)),
        freeIndex_(std::move(freeIndex)),
        settings_(settings),
        onIteration_(onIteration),
        result_(result),
        previous_(free) {}

  ceres::CallbackReturnType operator()(const ceres::IterationSummary& s) override {
    // A later run starts where the last one ended: its iteration 0 is not
    // a new record.
    if (s.iteration == 0 && iterationOffset_ > 0) return ceres::SOLVER_CONTINUE;
    record(s);
    if (s.iteration == 0) return ceres::SOLVER_CONTINUE;
    // Standard errors at the current point, from the last Jacobian (the
    // one at the current point once a step was taken).
    const LinearAnalysis lin = linearAnalysis(cost_.jacobian(), 2.0 * s.cost / divisor_);
    const bool stop = s.step_is_successful ? acceptedStepEnds(s, lin) : rejectedStepEnds(s, lin);
    return stop ? ceres::SOLVER_TERMINATE_SUCCESSFULLY : ceres::SOLVER_CONTINUE;
  }

  int boundHit = -1;  // the parameter that stayed on its bound, if any

 private:
  void record(const ceres::IterationSummary& s) {
    IterationRecord rec;
    rec.iteration = s.iteration + iterationOffset_;
    rec.accepted = s.step_is_successful;
    rec.objective = 2.0 * s.cost / divisor_;
    rec.step = s.step_norm;
    rec.trustRadius = s.trust_region_radius;
    rec.evaluations = evaluationOffset_ + cost_.evaluations();
    rec.x = point_;
    for (std::size_t j = 0; j < freeIndex_.size(); ++j) rec.x[freeIndex_[j]] = free_[j];
    result_.trace.push_back(rec);
    if (onIteration_) onIteration_(rec);
  }

  // The largest move from `from` to `to` (free parameters) in standard
  // errors; a move along a coefficient without a standard error counts as
  // infinite.
  double stepInSe(const LinearAnalysis& lin, const std::vector<double>& from,
                  const std::vector<double>& to) const {
    double worst = 0;
    for (std::size_t j = 0; j < freeIndex_.size(); ++j) {
      const double d = std::fabs(to[j] - from[j]);
      const double se = lin.standardErrors[j];
      const double ratio = d == 0 ? 0 : (se > 0 ? d / se : std::numeric_limits<double>::infinity());
      worst = std::max(worst, ratio);
    }
    return worst;
  }

  bool acceptedStepEnds(const ceres::IterationSummary& s, const LinearAnalysis& lin) {
    // A free parameter that stays on its bound over two steps in a row:
    // the projected steps then crawl along the bound, so the fit ends here
    // and goes on with that parameter held (see fitLeastSquares).
    for (std::size_t j = 0; j < freeIndex_.size(); ++j) {
      const bool onBound = free_[j] == lo_[freeIndex_[j]] || free_[j] == hi_[freeIndex_[j]];
      onBoundSteps_[j] = onBound ? onBoundSteps_[j] + 1 : 0;
      if (onBoundSteps_[j] >= 2) {
        boundHit = freeIndex_[j];
        return true;
      }
    }
    const double before = s.cost + s.cost_change;
    const double decrease = before > 0 ? s.cost_change / before : 0.0;
    const double moved = stepInSe(lin, previous_, free_);
    previous_ = free_;
    if (decrease < settings_.relativeDecrease && moved < settings_.stepInStandardErrors) {
      result_.stop = StopReason::Converged;
      result_.reason = io::format(
          "converged: the last step lowered the objective by %.2g of its value and moved no "
          "coefficient by more than %.2g standard errors",
          decrease, moved);
      return true;
    }
    return false;
  }

  bool rejectedStepEnds(const ceres::IterationSummary& s, const LinearAnalysis& lin) {
    // The rejected trial point is the last point the cost evaluated.
    std::vector<double> trial(freeIndex_.size());
    const std::vector<double>& last = cost_.lastPoint();
    for (std::size_t j = 0; j < freeIndex_.size(); ++j) trial[j] = last[freeIndex_[j]];
    const double tried = stepInSe(lin, free_, trial);
    // What the linear model promised for the trial step, relative to the
    // objective: a step below the data's resolution that also promises
    // nothing worth having ends the fit; far from the minimum (where a
    // large misfit inflates the standard errors) the promise is large.
    const double promised = s.relative_decrease != 0 ? s.cost_change / s.relative_decrease : 0.0;
    const double promisedFraction = s.cost > 0 ? std::fabs(promised) / s.cost : 0.0;
    // Only a trial point that was evaluated and differs from the current
    // one says anything (a failed simulation, or a step the bounds cut to
    // nothing, does not).
    if (s.step_is_valid && s.relative_decrease != 0 && tried > 0 &&
        tried < settings_.stepInStandardErrors && promisedFraction < settings_.relativeDecrease) {
      result_.stop = StopReason::NoDecrease;
      result_.reason = io::format(
          "converged: no step of %.2g standard errors or more lowers the objective (the last "
          "trial step was %.2g standard errors long)",
          settings_.stepInStandardErrors, tried);
      return true;
    }
    return false;
  }

  double divisor_;
  int evaluationOffset_;
  const double* lo_;
  const double* hi_;
  int iterationOffset_;
  std::vector<int> onBoundSteps_;
  const FitCost& cost_;
  const std::vector<double>& free_;
  std::vector<double> point_;
  std::vector<int> freeIndex_;
  const FitSettings& settings_;
  FunctionRef<void(const IterationRecord&)> onIteration_;
  FitResult& result_;
  std::vector<double> previous_;
};

}  // namespace

const char* stopReasonName(StopReason r) {
  switch (r) {
    case StopReason::Converged: return "converged";
    case StopReason::NoDecrease: return "no-decrease";
    case StopReason::IterationLimit: return "iteration-limit";
    case StopReason::ModelFailed: return "model-failed";
    case StopReason::SolverStopped: return "solver-stopped";
  }
  return "?";
}

namespace {

// Where one run of the method starts and counts from.
struct RunStart {
  int iterationOffset = 0;   // iterations of the earlier runs
  int evaluationOffset = 0;  // their evaluations
};

// The trust-region method's settings for one run.
ceres::Solver::Options solverOptions(const FitSettings& settings, FitMonitor& monitor) {
  ceres::Solver::Options options;
  options.minimizer_type = ceres::TRUST_REGION;
  options.trust_region_strategy_type = settings.trustRegion == TrustRegion::Dogleg
                                           ? ceres::DOGLEG
                                           : ceres::LEVENBERG_MARQUARDT;
  options.linear_solver_type = ceres::DENSE_QR;
  options.num_threads = 1;
  options.max_num_iterations = settings.maxIterations;
  options.max_num_consecutive_invalid_steps = 10;
  options.initial_trust_region_radius = settings.initialTrustRadius;
  // A bounded step is projected into the box and evaluated as it is: the
  // projected line search would ask for Jacobians at trial points.
  options.max_num_line_search_step_size_iterations = 0;
  // Backstops only: the rules of the monitor stop the fit long before.
  options.function_tolerance = 1e-15;
  options.parameter_tolerance = 1e-15;
  options.gradient_tolerance = 0.0;
  options.logging_type = ceres::SILENT;
  options.minimizer_progress_to_stdout = false;
  options.update_state_every_iteration = true;
  options.callbacks.push_back(&monitor);
  return options;
}

// The stop of a run the monitor did not end.
void setSolverStop(const ceres::Solver::Summary& summary, const FitSettings& settings,
                   FitResult& result) {
  if (summary.termination_type == ceres::CONVERGENCE) {
    result.stop = StopReason::Converged;
    result.reason = "converged: " + summary.message;
  } else if (summary.termination_type == ceres::NO_CONVERGENCE &&
             result.iterations >= settings.maxIterations) {
    result.stop = StopReason::IterationLimit;
    result.reason = "stopped at the iteration limit of " + std::to_string(settings.maxIterations) +
                    " iterations";
  } else {
    result.stop = StopReason::SolverStopped;
    result.reason = "stopped by the trust-region method: " + summary.message;
  }
}

// The result of a run that found no residuals at its start.
FitResult failedStart(const std::vector<double>& point, int evaluations) {
  FitResult result;
  result.ok = false;
  result.x = point;
  result.sse = std::numeric_limits<double>::quiet_NaN();
  result.objective = result.sse;
  result.evaluations = evaluations;
  result.stop = StopReason::ModelFailed;
  result.reason = "the model has no residuals at the starting point";
  return result;
}

// One run of the trust-region method over the parameters `free` from x0;
// boundHit receives the parameter that stayed on its bound (or -1).
FitResult fitOnce(const ResidualModel& model, const double* x0, const double* lo,
                  const double* hi, const std::vector<int>& free, const FitSettings& settings,
                  const TaskRunner& runner, FunctionRef<void(const IterationRecord&)> onIteration,
                  RunStart from, int& boundHit) {
  boundHit = -1;
  const int P = model.parameterCount();
  const int M = model.residualCount();
  std::vector<double> point(x0, x0 + P);
  for (int k : free) point[k] = std::clamp(point[k], lo[k], hi[k]);
  std::vector<double> block(free.size());
  for (std::size_t j = 0; j < free.size(); ++j) block[j] = point[free[j]];
  FitCost cost(model, point, free, runner, settings);
  std::vector<double> r(M);
  const double* params[1] = {block.data()};
  if (!cost.Evaluate(params, r.data(), nullptr)) return failedStart(point, cost.evaluations());

  ceres::Problem::Options problemOptions;
  problemOptions.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
  ceres::Problem problem(problemOptions);
  problem.AddResidualBlock(&cost, nullptr, block.data());
  for (std::size_t j = 0; j < free.size(); ++j) {
    problem.SetParameterLowerBound(block.data(), static_cast<int>(j), lo[free[j]]);
    problem.SetParameterUpperBound(block.data(), static_cast<int>(j), hi[free[j]]);
  }
  FitResult result;
  FitMonitor monitor(cost, block, point, free, settings, onIteration, result, lo, hi,
                     from.iterationOffset, from.evaluationOffset, model.objectiveDivisor());
  const ceres::Solver::Options options = solverOptions(settings, monitor);
  ceres::Solver::Summary summary;
  ceres::Solve(options, &problem, &summary);

  result.ok = true;
  result.x = point;
  for (std::size_t j = 0; j < free.size(); ++j) result.x[free[j]] = block[j];
  // The residuals at the final point: remembered by the cost when it is the
  // last point evaluated, evaluated again otherwise (it had residuals when
  // it was taken, and a model is a function of x).
  [[maybe_unused]] const bool again = cost.Evaluate(params, r.data(), nullptr);
  assert(again);
  result.sse = sumOfSquares(r.data(), M);
  result.objective = objectiveOf(model, result.sse);
  result.evaluations = cost.evaluations();
  result.iterations = static_cast<int>(summary.iterations.size()) - 1;
  boundHit = monitor.boundHit;
  if (summary.termination_type != ceres::USER_SUCCESS) setSolverStop(summary, settings, result);
  return result;
}

// The free parameters less the held ones, in order.
std::vector<int> activeParameters(const std::vector<int>& free, const std::vector<int>& held) {
  std::vector<int> active;
  for (int k : free) {
    if (std::find(held.begin(), held.end(), k) == held.end()) active.push_back(k);
  }
  return active;
}

// Appends run r to the fit so far: r's point and stop, the counts and the
// trace of both.
void appendRun(FitResult& total, FitResult&& r) {
  total.trace.insert(total.trace.end(), r.trace.begin(), r.trace.end());
  const int evaluations = total.evaluations + r.evaluations;
  const int iterations = total.iterations + r.iterations;
  std::vector<IterationRecord> trace = std::move(total.trace);
  total = std::move(r);
  total.trace = std::move(trace);
  total.evaluations = evaluations;
  total.iterations = iterations;
}

// Releases the held parameters whose derivative of the sum of squares at
// the fit's point points into the box (with the others at their optimum
// given the held values, that derivative is the first-order change along
// the whole valley, not only along the axis); returns whether any was.
bool releaseHeld(const ResidualModel& model, const double* lo, const FitSettings& settings,
                 const TaskRunner& runner, FitResult& total, std::vector<int>& held) {
  const int M = model.residualCount();
  const std::vector<double>& x = total.x;
  std::vector<double> r0(M);
  // The point had residuals when the fit took it (a model is a function of x).
  const Evaluation base = model.evaluate(x.data(), r0.data(), nullptr);
  assert(base.ok);
  ++total.evaluations;
  const Jacobian J = modelJacobian(model, x.data(), r0.data(), base, held, runner,
                                   settings.jacobian, settings.relativeStep);
  total.evaluations += J.evaluations;
  bool released = false;
  std::vector<int> still;
  for (int j = 0; j < J.cols; ++j) {
    const int k = held[j];
    double g = 0;
    for (int i = 0; i < M; ++i) g += 2.0 * r0[i] * J(i, j);
    const bool inward = x[k] == lo[k] ? g < 0 : g > 0;
    if (inward && J.columns[j].kind != Difference::None) {
      released = true;
    } else {
      still.push_back(k);
    }
  }
  held = still;
  return released;
}

// " (with x2 held on its bound)", " (with x1, x4 held on their bounds)".
std::string heldText(const std::vector<int>& held) {
  std::string text = " (with";
  for (std::size_t i = 0; i < held.size(); ++i) {
    text += (i ? ", x" : " x") + std::to_string(held[i] + 1);
  }
  return text + " held on " + std::string(held.size() > 1 ? "their bounds)" : "its bound)");
}

}  // namespace

FitResult fitLeastSquares(const ResidualModel& model, const double* x0, const double* lo,
                          const double* hi, const std::vector<int>& free,
                          const FitSettings& settings, const TaskRunner& runner,
                          FunctionRef<void(const IterationRecord&)> onIteration) {
  std::vector<double> x(x0, x0 + model.parameterCount());
  std::vector<int> held;  // free parameters held on their bound
  FitResult total;
  const int runs = 2 * static_cast<int>(free.size()) + 1;
  for (int run = 0; run < runs; ++run) {
    int boundHit = -1;
    appendRun(total, fitOnce(model, x.data(), lo, hi, activeParameters(free, held), settings,
                             runner, onIteration, {total.iterations, total.evaluations}, boundHit));
    if (!total.ok) return total;
    x = total.x;
    if (boundHit >= 0) {
      held.push_back(boundHit);
      continue;
    }
    if (held.empty() || !releaseHeld(model, lo, settings, runner, total, held)) break;
  }
  if (!held.empty() && (total.stop == StopReason::Converged || total.stop == StopReason::NoDecrease)) {
    total.reason += heldText(held);
  }
  return total;
}

FitResult fitInTwoPhases(const ResidualModel* approach, const ResidualModel& model,
                         const double* x0, const double* lo, const double* hi,
                         const std::vector<int>& free, const FitSettings& settings,
                         const TaskRunner& runner,
                         FunctionRef<void(const IterationRecord&)> onIteration) {
  if (approach == nullptr) return fitLeastSquares(model, x0, lo, hi, free, settings, runner, onIteration);
  FitChain chain(onIteration);
  const FitResult& a = chain.run(0, [&](FitChain::Observer shown) {
    return fitLeastSquares(*approach, x0, lo, hi, free, settings, runner, shown);
  });
  // A failed approach (no residuals at the start) leaves the start as it is.
  const std::vector<double> from = a.ok ? a.x : std::vector<double>(x0, x0 + model.parameterCount());
  chain.run(1, [&](FitChain::Observer shown) {
    return fitLeastSquares(model, from.data(), lo, hi, free, settings, runner, shown);
  });
  return chain.finish();
}

}  // namespace vrfb::lsfit
