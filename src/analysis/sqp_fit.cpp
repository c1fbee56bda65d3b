/*
 * Runs the estimation's SQP loop on residual models and translates its outcome into an
 * lsfit::FitResult. Both fits follow one path: copy the start into a workspace, let runSqpLoop
 * call an evaluation object that fills in the objectives of the base and difference points, and
 * append a trace record for each iterate it reports. The evaluation objects differ in how they
 * simulate: one point after another, or all points and experiments as tasks of a runner. Each
 * keeps its own simulation counter, which the trace records read while the loop runs, so the
 * evaluation object must outlive the loop.
 */
#include "analysis/sqp_fit.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "estimation/objective.h"
#include "estimation/estimation_run.h"
#include "estimation/sqp_loop.h"

namespace vrfb::analysis {

using namespace estimation::sqpMode;

// Whatever is neither convergence nor the iteration limit takes the default branch, whose text
// names mode 8. The function is therefore meant for the optimizer's final code, not for one from
// the middle of a run.
void setSqpStop(int mode, lsfit::FitResult& fit) {
  switch (mode) {
    case kConverged:
      fit.stop = lsfit::StopReason::Converged;
      fit.reason = "the SQP optimizer reports convergence (mode 0)";
      break;
    case kIterationLimitReached:
      fit.stop = lsfit::StopReason::IterationLimit;
      fit.reason = "the SQP optimizer stopped at the iteration limit of " +
                   std::to_string(kSqpIterationLimit) + " iterations (mode 9)";
      break;
    default:
      fit.stop = lsfit::StopReason::SolverStopped;
      fit.reason = "the SQP optimizer found no descent direction (mode 8)";
      break;
  }
}

// Copies the point out of the iterate, so the record stays valid when the workspace moves on. Each
// iterate counts as accepted.
lsfit::IterationRecord iterationRecord(const estimation::Iterate& it, int evaluations) {
  lsfit::IterationRecord rec;
  rec.iteration = it.number;
  rec.accepted = true;
  rec.objective = it.FVAL;
  rec.evaluations = evaluations;
  rec.x.assign(it.X, it.X + estimation::kParameters);
  return rec;
}

namespace {

// The evaluations of one start: serial and quiet, the objective of the
// model's residuals as the estimation forms it (sum of squares over the
// model's divisor; the penalty where the model has no residuals).
struct SerialEvaluation {
  // Keeps references to the model and the bounds, which must outlive it. The residual buffer is
  // sized once and overwritten by each simulation.
  SerialEvaluation(const lsfit::ResidualModel& m, const double* l, const double* h)
      : model(m), lo(l), hi(h), r(m.residualCount()) {}
  const lsfit::ResidualModel& model;
  const double* lo;
  const double* hi;
  std::vector<double> r;
  int evaluations = 0;

  // Counts before simulating, so a failed simulation is counted too.
  double objective(const double* x) {
    ++evaluations;
    const lsfit::Evaluation e = model.evaluate(x, r.data(), nullptr);
    return e.ok ? lsfit::objectiveOf(model, lsfit::sumOfSquares(r.data(), model.residualCount()))
                : estimation::kPenalty;
  }

  // The estimation's evaluation, one simulation after another: no gradient
  // simulations where the objective is a NaN, as MY_GRAD does.
  void operator()(estimation::SqpWorkspace& w) {
    estimation::EvaluationPoints points;
    estimation::evaluationPoints(w.X, lo, hi, points);
    // Zeroed so that the difference entries have a defined value when the base objective is a NaN
    // and their simulations are skipped.
    double f[estimation::kParameters + 1] = {};
    f[0] = objective(points.point(0));
    if (!std::isnan(f[0])) {
      for (int k = 1; k <= estimation::kParameters; ++k) f[k] = objective(points.point(k));
    }
    estimation::completeEvaluation(w, points, f);
  }
};

}  // namespace

// Runs one start from x0 to its end. The caller gets a filled result in either case: with the
// optimizer's stop reason, or with ModelFailed and the error's text.
lsfit::FitResult fitSqp(const lsfit::ResidualModel& model, const double* x0, const double* lo,
                        const double* hi) {
  const int P = model.parameterCount();
  const int M = model.residualCount();
  lsfit::FitResult result;
  SerialEvaluation evaluation(model, lo, hi);
  auto record = [&](const estimation::Iterate& it) {
    result.trace.push_back(iterationRecord(it, evaluation.evaluations));
  };
  // The workspace is owned here and freed on both return paths.
  auto run = std::make_unique<estimation::SqpWorkspace>();
  for (int k = 0; k < P; ++k) run->X[k] = x0[k];
  const estimation::SqpLoop loop{lo, hi, evaluation, false, record, nullptr};
  const std::optional<estimation::RunError> error = estimation::runSqpLoop(*run, loop);

  result.x.assign(run->X, run->X + P);
  // The first record does not count as an iteration: 5 records give 4 iterations.
  result.iterations = static_cast<int>(result.trace.size()) - 1;
  if (error) {
    // A number the optimizer cannot go on with: the start ends without a fit.
    result.ok = false;
    result.sse = std::numeric_limits<double>::quiet_NaN();
    result.objective = estimation::kPenalty;
    result.evaluations = evaluation.evaluations;
    result.stop = lsfit::StopReason::ModelFailed;
    result.reason = error->text();
    return result;
  }
  std::vector<double>& r = evaluation.r;
  // Simulates the final point once more, because the buffer holds the residuals of whichever point
  // was simulated last, often a difference point. This call bypasses objective(), hence the + 1 in
  // the evaluation count below.
  const lsfit::Evaluation e = model.evaluate(run->X, r.data(), nullptr);
  result.ok = e.ok;
  result.sse = e.ok ? lsfit::sumOfSquares(r.data(), M) : std::numeric_limits<double>::quiet_NaN();
  result.objective = e.ok ? lsfit::objectiveOf(model, result.sse) : estimation::kPenalty;
  result.evaluations = evaluation.evaluations + 1;
  setSqpStop(run->MODE, result);
  return result;
}

namespace {

// The evaluations of the joint model, every simulation of one side by side.
struct SideBySideEvaluation {
  // Holds references to the model and the runner and pointers to the bounds; all of them must
  // outlive this object.
  SideBySideEvaluation(const lsfit::StackedResiduals& m, const double* l, const double* h,
                       const lsfit::TaskRunner& t)
      : model(m), lo(l), hi(h), runner(t) {}
  const lsfit::StackedResiduals& model;
  const double* lo;
  const double* hi;
  const lsfit::TaskRunner& runner;
  int simulations = 0;

  // Simulates the difference points together with the base point, without first checking the base
  // objective for a NaN as the serial evaluation does. Each call therefore costs the same number
  // of simulations.
  void operator()(estimation::SqpWorkspace& w) {
    constexpr int kPoints = estimation::kParameters + 1;
    estimation::EvaluationPoints points;
    estimation::evaluationPoints(w.X, lo, hi, points);
    const int E = model.partCount();
    const int M = model.residualCount();
    std::vector<double> r(static_cast<std::size_t>(kPoints) * M);
    // Bytes rather than vector<bool>, which packs its elements into shared words: tasks writing
    // neighbouring flags at the same time would then race.
    std::vector<unsigned char> ok(static_cast<std::size_t>(kPoints) * E);
    // A task number encodes point and experiment: with E = 3, task 7 is point 2, experiment 1. It
    // writes only its own slice of r, starting at 2 * M + offset(1), and its own flag, so the
    // tasks need no lock.
    runner.run(kPoints * E, [&](int task) {
      const int s = task / E, e = task % E;
      double* into = r.data() + static_cast<std::size_t>(s) * M + model.offset(e);
      ok[task] = model.evaluatePart(e, points.point(s), into, nullptr).ok ? 1 : 0;
    });
    // Added after the runner has finished, outside the tasks, so the counter needs no
    // synchronization.
    simulations += kPoints * E;
    double f[kPoints];
    for (int s = 0; s < kPoints; ++s) {
      bool all = true;
      // One failed experiment is enough to give the whole point the penalty, since its slice of
      // the residuals cannot be summed.
      for (int e = 0; e < E; ++e) all = all && ok[s * E + e];
      f[s] = all ? lsfit::objectiveOf(model, lsfit::sumOfSquares(r.data() + static_cast<std::size_t>(s) * M, M))
                 : estimation::kPenalty;
    }
    estimation::completeEvaluation(w, points, f);
  }
};

}  // namespace

// Appends to fit.trace without clearing it. On an error the records made so far remain, while ok,
// x, objective, the counts and the stop are left untouched.
std::optional<estimation::RunError> fitSqpSideBySide(const lsfit::StackedResiduals& model,
                                                     const double* x0, const double* lo,
                                                     const double* hi, const lsfit::TaskRunner& runner,
                                                     estimation::IterateObserver observe,
                                                     lsfit::FitResult& fit) {
  const int P = model.parameterCount();
  SideBySideEvaluation evaluation(model, lo, hi, runner);
  auto record = [&](const estimation::Iterate& it) {
    fit.trace.push_back(iterationRecord(it, evaluation.simulations));
    if (observe) observe(it);
  };
  auto run = std::make_unique<estimation::SqpWorkspace>();
  for (int k = 0; k < P; ++k) run->X[k] = x0[k];
  const estimation::SqpLoop loop{lo, hi, evaluation, true, record, nullptr};
  if (auto e = estimation::runSqpLoop(*run, loop)) return e;
  // Must come before the counter is read below: it is handed the evaluation too, and simulations
  // it makes through it then count.
  if (auto e = estimation::reportEstimation(*run, evaluation)) return e;
  setSqpStop(run->MODE, fit);
  fit.ok = true;
  fit.x.assign(run->X, run->X + P);
  fit.objective = run->FVAL;
  fit.iterations = static_cast<int>(fit.trace.size()) - 1;
  fit.evaluations = evaluation.simulations;
  return std::nullopt;
}

}  // namespace vrfb::analysis
