#include "analysis/analysis_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "analysis/analysis_console.h"
#include "analysis/cell_residuals.h"
#include "analysis/point_analysis.h"
#include "analysis/sqp_fit.h"
#include "estimation/objective.h"
#include "estimation/report.h"
#include "io/text_format.h"
#include "sqp/sqpopt.h"

namespace vrfb::analysis {

namespace {

using estimation::EstimationRun;

// What the steps of one analysis run share.
struct Session {
  Session(EstimationRun& r, const AnalysisOptions& o)
      : run(r),
        options(o),
        inputs(r.description.inputs),
        runner(&r.pool),
        model(r.description),
        approach(r.description, CellForm::Approach) {}

  EstimationRun& run;
  const AnalysisOptions& options;
  const estimation::RunInputs& inputs;
  const lsfit::TaskRunner runner;  // the run's pool, sized by the caller
  CellResiduals model;             // the exact residuals
  CellResiduals approach;          // the approach form, anchored at the guess
  std::vector<double> guess;       // guess.txt moved into the bounds
  const lsfit::FitSettings settings;
  std::atomic<long> startSimulations{0};  // of the starts' own approach forms
  long estimationSimulations = 0;         // of the default method's run

  const double* lo() const { return inputs.XLOW; }
  const double* hi() const { return inputs.XUPP; }
  int P() const { return inputs.P; }
  // The fit is the estimation run itself (the default method, one start),
  // which prints its own report.
  bool byEstimationRun() const {
    return options.method == Method::Sqp && options.multistart == 0;
  }
  long simulations() const {
    return model.simulations() + approach.simulations() + startSimulations.load() +
           estimationSimulations;
  }
};

// guess.txt, moved into the bounds where it lies outside them, with the
// estimation run's notices; silently when the fit is that run, which moves
// it again and gives them itself.
void setStart(Session& s) {
  s.guess.assign(s.inputs.X, s.inputs.X + s.P());
  if (!s.byEstimationRun()) {
    estimation::projectStart(s.guess.data(), s.inputs);
  } else {
    for (int k = 0; k < s.P(); ++k) s.guess[k] = std::clamp(s.guess[k], s.lo()[k], s.hi()[k]);
  }
  s.approach.setAnchor(s.guess.data());
}

// One start of a multi-start run with the chosen method, serial inside.
lsfit::FitResult fitOneStart(Session& s, const double* x0) {
  if (s.options.method != Method::LeastSquares) return fitSqp(s.model, x0, s.lo(), s.hi());
  // Each start anchors its own approach.
  CellResiduals own(s.run.description, CellForm::Approach);
  own.setAnchor(x0);
  lsfit::FitResult f = lsfit::fitInTwoPhases(&own, s.model, x0, s.lo(), s.hi(),
                                             lsfit::allParameters(s.P()), s.settings,
                                             lsfit::TaskRunner());
  s.startSimulations += own.simulations();
  return f;
}

// The default method's run, with the report it prints, its new iterates
// kept as the trace.
std::optional<estimation::RunError> fitByEstimationRun(Session& s, lsfit::FitResult& fit) {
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
    printLine("Least-squares fit (Levenberg-Marquardt) from guess.txt projected into the bounds");
    result.fit = lsfit::fitInTwoPhases(&s.approach, s.model, s.guess.data(), s.lo(), s.hi(),
                                       lsfit::allParameters(s.P()), s.settings, s.runner,
                                       printIteration);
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

// A record of the continued fit, counted on from the fit before it.
lsfit::IterationRecord countedOn(lsfit::IterationRecord r, int iterations, int evaluations) {
  r.iteration += iterations;
  r.evaluations += evaluations;
  return r;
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

// A profile that found a clearly lower objective shows the fit stopped
// short of the minimum (in a flat valley the differences' roughness can
// hold it): the least-squares fit goes on from the lowest point found,
// once, and the analysis is made again there when it got lower.
void continueFromLowerProfile(Session& s, AnalysisResult& result, PointAnalysis& at) {
  const lsfit::ProfilePoint* lowest = lowestProfilePoint(at.profiles);
  if (lowest == nullptr || s.options.method != Method::LeastSquares) return;
  printLine(io::format("A profile found an objective %.3g noise units lower: the fit goes on from there",
                       -lowest->q));
  // Its iterations go on counting from the fit's.
  const int iterations = result.fit.iterations + 1, evaluations = result.fit.evaluations;
  auto continued = [&](const lsfit::IterationRecord& r) {
    printIteration(countedOn(r, iterations, evaluations));
  };
  lsfit::FitResult more = lsfit::fitLeastSquares(s.model, lowest->fitted.data(), s.lo(), s.hi(),
                                                 lsfit::allParameters(s.P()), s.settings,
                                                 s.runner, continued);
  for (lsfit::IterationRecord& r : more.trace) r = countedOn(r, iterations, evaluations);
  if (!more.ok || !(more.sse < at.u.sse)) return;
  more.evaluations += evaluations;
  more.iterations += iterations;
  more.trace.insert(more.trace.begin(), result.fit.trace.begin(), result.fit.trace.end());
  result.fit = std::move(more);
  at = analysePoint(s.model, result.fit.x, s.lo(), s.hi(), AnalysisDepth::Profiles, s.runner);
}

// Numbers the distinct minima of the starts by the best fit's noise variance and standard errors.
void classifyStarts(AnalysisResult& result, const PointAnalysis& at) {
  lsfit::classifyMinima(*result.multistart,
                        at.u.ok ? at.u.sigma2 : std::numeric_limits<double>::quiet_NaN(),
                        at.u.linear.standardErrors);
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
      printUncertainty(at.u, at.profiles, result.x, s.inputs.N);
    } else {
      printLine("No uncertainty: the simulation fails at the final point");
    }
  }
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
  result.finalRows = std::move(at.rows);
}

}  // namespace

const std::vector<std::string>& coefficientNames() {
  static const std::vector<std::string> names = {"V2+", "V3+", "V4+", "V5+", "protons"};
  return names;
}

std::optional<estimation::RunError> runAnalysis(EstimationRun& run,
                                                const AnalysisOptions& options,
                                                AnalysisResult& result) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  Session s(run, options);
  setStart(s);
  result.method = options.method == Method::LeastSquares ? "least-squares" : "sqp";
  if (auto e = fitByMethod(s, result)) return e;
  if (!result.fit.ok) takeStartWithoutFit(s, result);
  const auto fitted = Clock::now();

  PointAnalysis at = analysePoint(s.model, result.fit.x, s.lo(), s.hi(), depthAsked(s), s.runner);
  if (at.u.ok) continueFromLowerProfile(s, result, at);
  result.x = result.fit.x;
  result.objective = result.fit.objective;
  if (result.multistart) classifyStarts(result, at);
  printOutcome(s, result, at);
  keepFinalPoint(s, result, at);

  result.simulations = s.simulations();
  const auto finished = Clock::now();
  result.fitSeconds = std::chrono::duration<double>(fitted - started).count();
  result.wallSeconds = std::chrono::duration<double>(finished - started).count();
  result.uncertaintySeconds = std::chrono::duration<double>(finished - fitted).count();
  return std::nullopt;
}

}  // namespace vrfb::analysis
