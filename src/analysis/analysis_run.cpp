#include "analysis/analysis_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "analysis/analysis_console.h"
#include "analysis/cell_fit.h"
#include "analysis/cell_residuals.h"
#include "analysis/design_candidates.h"
#include "analysis/fit_doubts.h"
#include "analysis/input_digests.h"
#include "analysis/point_analysis.h"
#include "analysis/sqp_fit.h"
#include "estimation/least_squares_check.h"
#include "estimation/objective.h"
#include "estimation/report.h"
#include "io/text_format.h"
#include "lsfit/fit_chain.h"
#include "sqp/sqpopt.h"

namespace vrfb::analysis {

namespace {

using estimation::EstimationRun;

// What the steps of one analysis run share; its simulations are the tally
// of the batches spread over the run's processes.
struct Session final : lsfit::TaskTally {
  Session(EstimationRun& r, const std::vector<Experiment>& e, const AnalysisOptions& o)
      : run(r),
        options(o),
        inputs(r.description.inputs),
        runner(&r.pool, o.spreader, this),
        experiments(e),
        fitter(experiments, inputs.XLOW, inputs.XUPP, approachSimulations,
               cellFitSettings(o.jacobianSource())) {}

  EstimationRun& run;
  const AnalysisOptions& options;
  const estimation::RunInputs& inputs;
  const lsfit::TaskRunner runner;  // the run's pool, sized by the caller
  CellExperiments experiments;     // the exact residuals of each, and the joint model
  std::atomic<long> approachSimulations{0};  // of the fits' approach forms
  CellFitter fitter;               // the least-squares method from one start
  std::vector<double> guess;       // guess.txt moved into the bounds
  long estimationSimulations = 0;  // of the default method's run
  long simulationsElsewhere = 0;   // of the tasks other processes ran

  long counted() const override { return experiments.simulations() + approachSimulations.load(); }
  void addElsewhere(long count) override { simulationsElsewhere += count; }
  long long workCounted() const override {
    return experiments.workMillionths() + fitter.approachWorkMillionths();
  }
  void addWorkElsewhere(long long work) override { workElsewhere += work; }
  long long workElsewhere = 0;  // of the tasks other processes ran, in millionths

  const double* lo() const { return inputs.XLOW; }
  const double* hi() const { return inputs.XUPP; }
  int P() const { return inputs.P; }
  const lsfit::StackedResiduals& model() const { return experiments.model(); }
  bool joint() const { return experiments.count() > 1; }
  // The fit is the estimation run itself (the default method, one start;
  // on several experiments its optimizer loop on the joint objective),
  // which prints its own report.
  bool byEstimationRun() const {
    return options.method == Method::Sqp && options.multistart == 0;
  }
  long simulations() const {
    return counted() + simulationsElsewhere + estimationSimulations;
  }
  // Their work in plain simulations (the default method's are plain).
  double work() const {
    const long long millionths = workCounted() + workElsewhere;
    return static_cast<double>(millionths) / static_cast<double>(CellResiduals::kWorkPerSimulation) +
           static_cast<double>(estimationSimulations);
  }
  double fitWork = 0;  // of the fit's simulations
  PointAnalysis analyse(const std::vector<double>& x, AnalysisDepth depth) const {
    return analysePoint(experiments, x, lo(), hi(), depth, runner, options.jacobianSource());
  }
};

// guess.txt, moved into the bounds where it lies outside them, with the
// estimation run's notices; silently when the fit is that run, which moves
// it again and gives them itself.
void setStart(Session& s) {
  s.guess.assign(s.inputs.X, s.inputs.X + s.P());
  if (!s.byEstimationRun() || s.joint()) {
    estimation::projectStart(s.guess.data(), s.inputs);
  } else {
    for (int k = 0; k < s.P(); ++k) s.guess[k] = std::clamp(s.guess[k], s.lo()[k], s.hi()[k]);
  }
}

// One start of a multi-start run with the chosen method, serial inside.
lsfit::FitResult fitOneStart(Session& s, const double* x0) {
  if (s.options.method != Method::LeastSquares) return fitSqp(s.model(), x0, s.lo(), s.hi());
  return s.fitter.fit(std::vector<double>(x0, x0 + s.P()), lsfit::TaskRunner());
}

// The least-squares fit from the guess, and the restarts it calls for
// where it shows signs of stopping short (fit_doubts.h), as one fit.
lsfit::FitResult fitLeastSquaresFromGuess(Session& s, AnalysisResult& result) {
  printLine("Least-squares fit (trust region) from guess.txt projected into the bounds");
  lsfit::FitChain chain(printIteration);
  chain.run(lsfit::kOwnPhases, [&](lsfit::FitChain::Observer shown) {
    return s.fitter.fit(s.guess, s.runner, shown);
  });
  result.restarts = restartIfInDoubt(s.fitter, chain, s.runner);
  return chain.finish();
}

// The default method's run, with the report it prints, its new iterates
// kept as the trace.
std::optional<estimation::RunError> fitByEstimationRun(Session& s, lsfit::FitResult& fit) {
  if (s.joint()) {
    if (auto e = fitSqpSideBySide(s.model(), s.guess.data(), s.lo(), s.hi(), s.runner, nullptr, fit)) return e;
    s.estimationSimulations = fit.evaluations;
    return std::nullopt;
  }
  EstimationRun& run = s.run;
  auto record = [&](const estimation::Iterate& it) {
    fit.trace.push_back(iterationRecord(it, static_cast<int>(run.simulations)));
  };
  if (auto e = estimation::runEstimation(run, sqp::SQPOPT, record)) return e;
  setSqpStop(run.MODE, fit);
  fit.ok = true;
  fit.x.assign(run.X, run.X + s.P());
  fit.objective = run.FVAL;
  fit.iterations = static_cast<int>(fit.trace.size()) - 1;
  // The final report's evaluation included.
  fit.evaluations = static_cast<int>(run.simulations);
  s.estimationSimulations = fit.evaluations;
  // A run whose only option is its one experiment (--experiment DIR) is
  // the default run, with its word on the least-squares minimum.
  const AnalysisOptions& o = s.options;
  if (o.experimentLines && o.method == Method::Sqp && !o.uncertainty && o.multistart == 0 &&
      o.reportDir.empty() && o.weighting == Weighting::Equal && o.designCurrents.empty()) {
    estimation::noteLeastSquaresMinimum(run);
  }
  return std::nullopt;
}

// Seconds between two progress lines of a multi-start run.
constexpr double kProgressInterval = 2.0;

// The method's fit: the starts of a multi-start run, the least-squares fit
// or the default method's run.
std::optional<estimation::RunError> fitByMethod(Session& s, AnalysisResult& result) {
  if (s.options.multistart > 0) {
    auto fitter = [&](const double* x0) { return fitOneStart(s, x0); };
    // A long run shows how far it has come, at most every few seconds (the
    // calls never overlap), and its end once it has shown anything.
    double shownAt = 0;
    auto progress = [&](const lsfit::MultistartProgress& p) {
      const bool last = p.startsDone == p.starts;
      if (p.elapsedSeconds - shownAt < kProgressInterval && !(last && shownAt > 0)) return;
      shownAt = p.elapsedSeconds;
      printMultistartProgress(p);
    };
    result.multistart = lsfit::runMultistart(s.options.multistart, s.guess, s.lo(), s.hi(), fitter,
                                             s.runner, progress);
    result.fit = result.multistart->table.front().fit;
    return std::nullopt;
  }
  if (s.options.method == Method::LeastSquares) {
    result.fit = fitLeastSquaresFromGuess(s, result);
    return std::nullopt;
  }
  return fitByEstimationRun(s, result.fit);
}

// A method that made no fit (the simulation fails at its start, or at
// every start) ends as the default method does there: the starting point
// with the objective of a failed simulation.
void takeStartWithoutFit(Session& s, AnalysisResult& result) {
  result.fit.x = s.guess;
  result.fit.objective = estimation::kPenalty;
  result.fit.stop = lsfit::StopReason::ModelFailed;
  if (result.multistart) result.fit.reason = "the simulation fails at every starting point";
}

// The lowest re-fitted profile point clearly below the fit, if any.
const lsfit::ProfilePoint* lowestProfilePoint(const std::vector<lsfit::Profile>& profiles) {
  const lsfit::ProfilePoint* lowest = nullptr;
  for (const lsfit::Profile& p : profiles) {
    for (const lsfit::ProfilePoint& pt : p.points) {
      if (pt.q < lsfit::kLowerMinimum && !pt.fitted.empty() &&
          (lowest == nullptr || pt.sse < lowest->sse)) {
        lowest = &pt;
      }
    }
  }
  return lowest;
}

AnalysisDepth depthAsked(const Session& s) {
  if (s.options.wantsUncertainty()) return AnalysisDepth::Profiles;
  // The table of starts needs the best fit's intervals.
  return s.options.multistart > 0 ? AnalysisDepth::Uncertainty : AnalysisDepth::Residuals;
}

// Rounds of the profile restart at most.
constexpr int kProfileRounds = 3;

// A profile that found a clearly lower objective shows the fit stopped
// short of the minimum (in a flat valley the differences' roughness can
// hold it): the least-squares fit goes on from the lowest point found (its
// exact phase and polish), and the analysis is made again there when it got
// lower; the profiles there may find a lower point again, so this repeats,
// kProfileRounds times at most. Returns whether the fit got lower.
bool continueFromLowerProfile(Session& s, AnalysisResult& result, PointAnalysis& at) {
  const lsfit::ProfilePoint* lowest = lowestProfilePoint(at.profiles);
  if (lowest == nullptr || s.options.method != Method::LeastSquares) return false;
  printLine(io::format("A profile found an objective %.3g noise units lower: the fit goes on from there",
                       -lowest->q));
  // Its iterations and simulations go on counting from the fit's.
  lsfit::FitChain chain(printIteration);
  chain.offer(lsfit::kOwnPhases, std::move(result.fit), lsfit::Take::Always);
  const double before = chain.result().sse;
  const std::vector<double> from = lowest->fitted;
  const double workBefore = s.work();
  const lsfit::FitResult& now =
      chain.run(1, [&](lsfit::FitChain::Observer shown) {
        return s.fitter.exactFrom(from, s.runner, shown);
      }, lsfit::Take::IfLower);
  s.fitWork += s.work() - workBefore;
  const bool lower = now.sse < before;
  result.fit = chain.finish();
  if (lower) at = s.analyse(result.fit.x, AnalysisDepth::Profiles);
  return lower;
}

// Numbers the distinct minima of the starts by the best fit's noise variance and standard errors.
void classifyStarts(AnalysisResult& result, const PointAnalysis& at) {
  lsfit::classifyMinima(*result.multistart,
                        at.u.ok ? at.u.sigma2 : std::numeric_limits<double>::quiet_NaN(),
                        at.u.linear.standardErrors);
}

// The doubts left at the least-squares method's final point (fit_doubts.h),
// from the simulation and the profiles of its analysis.
void findDoubts(const Session& s, AnalysisResult& result, const PointAnalysis& at) {
  if (s.options.method != Method::LeastSquares || !result.fit.ok || !at.u.ok) return;
  const FitSigns signs = jointSigns(s.experiments, at.rows, result.fit.x, at.u.residualValues,
                                    at.u.countedFlags, s.lo(), s.hi());
  const lsfit::ProfilePoint* lowest = lowestProfilePoint(at.profiles);
  result.doubts = doubtsAt(signs, lowest ? lowest->q : std::numeric_limits<double>::quiet_NaN(),
                           result.restarts, result.fit.stop);
}

// What the console shows after the fit and its analysis: the table of
// starts, the stop and the final report (unless the estimation run printed
// its own), and the uncertainty.
void printOutcome(const Session& s, const AnalysisResult& result, const PointAnalysis& at) {
  if (result.multistart) printMultistart(*result.multistart);
  if (!s.byEstimationRun()) {
    printStop(result.fit);
    estimation::writeReportOpening();
    estimation::writeReportResult(result.objective, result.x.data());
    if (!result.fit.ok) {
      estimation::writeNotice(result.multistart
                                  ? "the simulation fails at every starting point, so no start "
                                    "made a fit; the result is guess.txt with the objective of a "
                                    "failed simulation"
                                  : "the simulation fails at the starting point, so the method "
                                    "made no fit; the result is the starting point with the "
                                    "objective of a failed simulation");
    }
  }
  if (s.options.wantsUncertainty()) {
    if (at.u.ok) {
      printUncertainty(at.u, at.profiles, result.x, s.joint() ? 0 : s.inputs.N);
    } else {
      printLine("No uncertainty: the simulation fails at the final point");
    }
  }
  if (result.doubts && !result.doubts->empty()) estimation::writeNotice(doubtNotice(*result.doubts));
  std::fflush(stdout);
}

// The final point's analysis into the result: no residuals where the
// simulation fails there.
void keepFinalPoint(const Session& s, AnalysisResult& result, PointAnalysis& at) {
  const lsfit::Uncertainty& u = at.u;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  result.sse = u.ok ? u.sse : nan;
  result.sigma2 = u.ok ? u.sigma2 : nan;
  if (u.ok) {
    result.residuals = u.residualValues;
    result.counted = u.countedFlags;
    result.rowsCounted = u.counted;
  }
  if (u.ok && s.options.wantsUncertainty()) result.uncertainty = u;
  result.profiles = std::move(at.profiles);
  if (!at.rows.empty()) result.finalRows = std::move(at.rows.front());
}

// Each experiment's part of the final point.
void keepExperiments(const Session& s, AnalysisResult& result, const PointAnalysis& at) {
  const lsfit::Uncertainty& u = at.u;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<ExperimentShare> shares;
  if (u.ok) shares = experimentShares(s.experiments, u.residualValues, u.countedFlags);
  for (int e = 0; e < s.experiments.count(); ++e) {
    ExperimentResult r;
    const estimation::RunDescription& d = s.experiments.description(e);
    r.folder = s.experiments.experiment(e).folder;
    r.current = d.simulation.conditions.current;
    r.N = d.inputs.N;
    r.weight = s.model().weight(e);
    r.inputs = inputDigests(d);
    r.measured = d.inputs;
    r.sse = r.sigma2 = r.share = nan;
    if (u.ok) {
      r.rowsCounted = shares[e].rowsCounted;
      r.sse = shares[e].sse;
      r.sigma2 = shares[e].sigma2;
      r.share = u.sse > 0 ? r.weight * r.weight * r.sse / u.sse : nan;
    }
    if (e < static_cast<int>(at.rows.size())) r.rows = at.rows[e];
    result.experiments.push_back(std::move(r));
  }
}

// The experiments' lines, the word on their noise, and the design table,
// after everything else the console shows.
void printJointOutcome(Session& s, AnalysisResult& result, const PointAnalysis& at) {
  if (s.options.experimentLines) printExperiments(result.experiments);
  if (s.joint() && s.options.weighting == Weighting::Equal) {
    noteNoiseRatio(result.experiments, kNoiseRatioNotice);
  }
  if (!s.options.designCurrents.empty()) {
    if (profilesPossible(at.u)) {
      long simulations = 0;
      result.design = designCandidates(s.experiments, at.u, result.fit.x, s.options.designCurrents,
                                       s.runner, s.options.jacobianSource(), simulations);
      s.estimationSimulations += simulations;
      printDesign(*result.design);
    } else {
      printLine("No design table: the fit has no noise estimate");
    }
  }
  std::fflush(stdout);
}

// --weighting noise: each experiment's noise at the equal-weight fit, and
// the fit repeated from there with each experiment's residuals weighted by
// one over it (an experiment without a noise estimate keeps the weight 1).
std::optional<estimation::RunError> refitWithNoiseWeights(Session& s, AnalysisResult& result) {
  if (s.options.weighting != Weighting::Noise || !result.fit.ok) return std::nullopt;
  result.weighting = "noise";
  const PointAnalysis first =
      analysePoint(s.experiments, result.fit.x, s.lo(), s.hi(), AnalysisDepth::Residuals, s.runner);
  if (!first.u.ok) return std::nullopt;
  const std::vector<ExperimentShare> shares =
      experimentShares(s.experiments, first.u.residualValues, first.u.countedFlags);
  std::vector<double> weights;
  std::string sigmas;
  for (const ExperimentShare& sh : shares) {
    const bool known = sh.sigma2 > 0 && std::isfinite(sh.sigma2);
    weights.push_back(known ? 1 / std::sqrt(sh.sigma2) : 1.0);
    sigmas += (sigmas.empty() ? "" : ", ") +
              (known ? io::format("%.3g", std::sqrt(sh.sigma2) * 1e3) : std::string("none"));
  }
  printLine("Weighting each experiment by one over its noise at this fit (sigma " + sigmas +
            " mV): the fit is repeated from its result");
  s.experiments.setWeights(weights);
  const std::vector<double> from = result.fit.x;
  if (s.options.method == Method::LeastSquares) {
    lsfit::FitChain chain(printIteration);
    chain.run(lsfit::kOwnPhases, [&](lsfit::FitChain::Observer shown) {
      return s.fitter.exactFrom(from, s.runner, shown);
    });
    result.fit = chain.finish();
    return std::nullopt;
  }
  lsfit::FitResult fit;
  if (auto e = fitSqpSideBySide(s.model(), from.data(), s.lo(), s.hi(), s.runner, nullptr, fit)) return e;
  s.estimationSimulations += fit.evaluations;
  result.fit = std::move(fit);
  return std::nullopt;
}

}  // namespace

const std::vector<std::string>& coefficientNames() {
  static const std::vector<std::string> names = {"V2+", "V3+", "V4+", "V5+", "protons"};
  return names;
}

std::optional<estimation::RunError> runAnalysis(EstimationRun& run,
                                                const AnalysisOptions& options,
                                                AnalysisResult& result) {
  return runAnalysis(run, {Experiment{".", &run.description}}, options, result);
}

std::optional<estimation::RunError> runAnalysis(EstimationRun& run,
                                                const std::vector<Experiment>& experiments,
                                                const AnalysisOptions& options,
                                                AnalysisResult& result) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  Session s(run, experiments, options);
  setStart(s);
  result.method = options.method == Method::LeastSquares ? "least-squares" : "sqp";
  if (auto e = fitByMethod(s, result)) return e;
  if (!result.fit.ok) takeStartWithoutFit(s, result);
  if (auto e = refitWithNoiseWeights(s, result)) return e;
  const auto fitted = Clock::now();
  s.fitWork = s.work();

  PointAnalysis at = s.analyse(result.fit.x, depthAsked(s));
  for (int round = 0; round < kProfileRounds && at.u.ok; ++round) {
    if (!continueFromLowerProfile(s, result, at)) break;
  }
  result.x = result.fit.x;
  result.objective = result.fit.objective;
  if (result.multistart) classifyStarts(result, at);
  findDoubts(s, result, at);
  keepExperiments(s, result, at);
  printOutcome(s, result, at);
  printJointOutcome(s, result, at);
  keepFinalPoint(s, result, at);

  result.simulations = s.simulations();
  result.work = s.work();
  result.fitWork = s.fitWork;
  const auto finished = Clock::now();
  result.fitSeconds = std::chrono::duration<double>(fitted - started).count();
  result.wallSeconds = std::chrono::duration<double>(finished - started).count();
  result.uncertaintySeconds = std::chrono::duration<double>(finished - fitted).count();
  return std::nullopt;
}

}  // namespace vrfb::analysis
