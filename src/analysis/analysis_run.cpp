#include "analysis/analysis_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "analysis/cell_residuals.h"
#include "analysis/sqp_fit.h"
#include "estimation/report.h"
#include "io/free_format.h"
#include "io/text_format.h"
#include "parallel/worker_pool.h"
#include "sqp/sqpopt.h"

namespace vrfb::analysis {

namespace {

using estimation::EstimationRun;
using estimation::kSimulationsPerEvaluation;

// One console line: a blank, then the text.
void printLine(const std::string& text) { io::writeLine({std::string_view(text)}); }

using io::format;

std::string real(double v, const char* f = "%.4E") {
  if (std::isnan(v)) return "-";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return format(f, v);
}

void printIteration(const lsfit::IterationRecord& r) {
  // A trial point without residuals (a failed simulation, or a step longer
  // than the fit takes) has no objective.
  const std::string objective = std::isfinite(r.objective) ? format("%.9E", r.objective)
                                                           : std::string("      -        ");
  printLine(format("%s %4d  Objective %s  Step %.3E  Trust radius %.3E  Simulations %6d  %s",
                r.phase == 0 ? "Approach " : "Iteration", r.iteration, objective.c_str(), r.step,
                r.trustRadius, r.evaluations,
                r.iteration == 0 ? "start"
                                 : (r.accepted ? "taken"
                                               : (std::isfinite(r.objective) ? "rejected"
                                                                             : "refused"))));
}

// "1-87, 90" for the flagged rows of one stage.
std::string rowRanges(const std::vector<unsigned char>& counted, int stage, int N) {
  std::string out;
  int i = 1;
  while (i <= N) {
    if (!counted[2 * (i - 1) + stage]) {
      ++i;
      continue;
    }
    int j = i;
    while (j + 1 <= N && counted[2 * j + stage]) ++j;
    if (!out.empty()) out += ", ";
    out += j > i ? format("%d-%d", i, j) : format("%d", i);
    i = j + 1;
  }
  return out.empty() ? "none" : out;
}

void printMultistart(const lsfit::MultistartResult& m) {
  printLine(format("Multi-start: %d starts (guess.txt and %d Sobol points), %d distinct minim%s",
                m.K + 1, m.K, m.distinctMinima, m.distinctMinima == 1 ? "um" : "a"));
  printLine(format("%4s %5s  %-15s  %-10s %-10s %-10s %-10s %-10s  %6s  %7s  %s", "rank", "start",
                "objective", "D(V2+)", "D(V3+)", "D(V4+)", "D(V5+)", "D(protons)", "sims",
                "minimum", "stop"));
  int rank = 0;
  for (const lsfit::StartResult& s : m.table) {
    std::string line = format("%4d %5d  %-15s ", ++rank, s.start, real(s.fit.objective, "%.8E").c_str());
    for (int k = 0; k < static_cast<int>(s.fit.x.size()); ++k) {
      line += " " + format("%-10s", real(std::exp(-s.fit.x[k]), "%.4E").c_str());
    }
    line += format("  %6d  %7s  %s", s.fit.evaluations,
                s.minimum > 0 ? std::to_string(s.minimum).c_str() : "-", lsfit::stopReasonName(s.fit.stop));
    printLine(line);
  }
}

void printUncertainty(const lsfit::Uncertainty& u, const std::vector<lsfit::Profile>& profiles,
                      const std::vector<double>& x, int N) {
  const auto& names = coefficientNames();
  const int P = static_cast<int>(x.size());
  printLine("Uncertainty (95 % intervals; profile: each coefficient held, the others re-fitted)");
  printLine(format("Noise variance sigma^2 %s from %d of %d residuals (counted: stage one rows %s; "
                "stage two rows %s)",
                real(u.sigma2, "%.4E").c_str(), u.counted, u.residuals,
                rowRanges(u.countedFlags, 0, N).c_str(), rowRanges(u.countedFlags, 1, N).c_str()));
  printLine(format("%-11s %-11s %-10s %-25s %-25s %s", "coefficient", "D", "se(x)",
                "linear interval of D", "profile interval of D", "bound"));
  for (int k = 0; k < P; ++k) {
    std::string profile = "-";
    if (!profiles.empty()) {
      const lsfit::Profile& p = profiles[k];
      auto endText = [&](const lsfit::ProfileEnd& e) { return e.x ? real(std::exp(-*e.x)) : std::string("open"); };
      profile = endText(p.high) + " .. " + endText(p.low);
    }
    std::string bound = u.atLower[k] ? "at lower bound of x" : (u.atUpper[k] ? "at upper bound of x" : "");
    printLine(format("%-11s %-11s %-10s %-25s %-25s %s", names[k].c_str(),
                  real(std::exp(-x[k])).c_str(), real(u.linear.standardErrors[k], "%.3E").c_str(),
                  (real(u.intervalLowD[k]) + " .. " + real(u.intervalHighD[k])).c_str(),
                  profile.c_str(), bound.c_str()));
  }
  printLine("Correlations:");
  std::string head = format("%-11s", "");
  for (int k = 0; k < P; ++k) head += format(" %8s", names[k].c_str());
  printLine(head);
  for (int j = 0; j < P; ++j) {
    std::string line = format("%-11s", names[j].c_str());
    for (int k = 0; k < P; ++k) {
      const double c = u.linear.correlation[static_cast<std::size_t>(k) * P + j];
      line += format(" %8s", real(c, "%.3f").c_str());
    }
    printLine(line);
  }
  std::string sv = "Singular values of the residual Jacobian:";
  for (double s : u.linear.singularValues) sv += " " + real(s, "%.3E");
  const double first = u.linear.singularValues.front(), last = u.linear.singularValues.back();
  if (last > 0) sv += format(" (largest/smallest %.3g)", first / last);
  printLine(sv);
  if (u.linear.rank < P) {
    printLine(format("The Jacobian is rank deficient: rank %d of %d; the coefficients along the "
                  "undetermined directions have no finite standard error",
                  u.linear.rank, P));
  }
  printLine("Weakest direction: " + u.weakest.text);
  if (u.jacobian.missingColumns() > 0) {
    printLine("Some Jacobian columns found no smooth neighbourhood (a wall on both sides): "
              "their coefficients' statistics are not reliable");
  }
  for (const lsfit::Profile& p : profiles) {
    if (p.lowerMinimum) {
      printLine("The profile of D(" + names[p.parameter] +
                ") found a lower objective than the fit: the fit is not at the minimum");
    }
  }
}

}  // namespace

const std::vector<std::string>& coefficientNames() {
  static const std::vector<std::string> names = {"V2+", "V3+", "V4+", "V5+", "protons"};
  return names;
}

std::optional<estimation::RunError> runAnalysis(EstimationRun& run,
                                                const AnalysisOptions& options,
                                                AnalysisResult& result) {
  const auto started = std::chrono::steady_clock::now();
  // The run's pool, or a larger one when more threads were asked for than
  // an evaluation of the default method can use.
  std::unique_ptr<parallel::WorkerPool> larger;
  parallel::WorkerPool* pool = &run.pool;
  if (options.threads > run.pool.threads()) {
    larger = std::make_unique<parallel::WorkerPool>(options.threads);
    pool = larger.get();
  }
  const lsfit::TaskRunner runner(pool);
  const estimation::RunInputs& inputs = run.description.inputs;
  CellResiduals model(run.description);
  CellResiduals approach(run.description, CellForm::Approach);
  const int P = inputs.P;
  const double* lo = inputs.XLOW;
  const double* hi = inputs.XUPP;
  // guess.txt, moved into the bounds where it lies outside them, with the
  // estimation run's notices; silently when the fit is that run, which moves
  // it again and gives them itself.
  std::vector<double> guess(inputs.X, inputs.X + P);
  if (options.method == Method::LeastSquares || options.multistart > 0) {
    estimation::projectStart(guess.data(), inputs);
  } else {
    for (int k = 0; k < P; ++k) guess[k] = std::clamp(guess[k], lo[k], hi[k]);
  }
  approach.setAnchor(guess.data());
  const lsfit::FitSettings settings;
  long otherSimulations = 0;
  std::atomic<long> startSimulations{0};  // of the starts' own approach forms
  result.method = options.method == Method::LeastSquares ? "least-squares" : "sqp";

  if (options.multistart > 0) {
    auto fitter = [&](const double* x0) {
      if (options.method != Method::LeastSquares) return fitSqp(model, x0, lo, hi);
      // Each start anchors its own approach.
      CellResiduals own(run.description, CellForm::Approach);
      own.setAnchor(x0);
      lsfit::FitResult f = lsfit::fitInTwoPhases(&own, model, x0, lo, hi, lsfit::allParameters(P), settings,
                                   lsfit::TaskRunner());
      startSimulations += own.simulations();
      return f;
    };
    result.multistart = lsfit::runMultistart(options.multistart, guess, lo, hi, fitter, runner);
    result.fit = result.multistart->table.front().fit;
  } else if (options.method == Method::LeastSquares) {
    printLine("Least-squares fit (Levenberg-Marquardt) from guess.txt projected into the bounds");
    result.fit = lsfit::fitInTwoPhases(&approach, model, guess.data(), lo, hi, lsfit::allParameters(P),
                                settings, runner, printIteration);
  } else {
    auto record = [&](const estimation::Iterate& it) {
      result.fit.trace.push_back(iterationRecord(it, static_cast<int>(run.simulations)));
    };
    if (auto e = estimation::runEstimation(run, sqp::SQPOPT, record)) return e;
    setSqpStop(run.MODE, result.fit);
    result.fit.ok = true;
    result.fit.x.assign(run.X, run.X + P);
    result.fit.objective = run.FVAL;
    result.fit.iterations = static_cast<int>(result.fit.trace.size()) - 1;
    // The final report's evaluation included.
    result.fit.evaluations = static_cast<int>(run.simulations);
    otherSimulations = result.fit.evaluations;
  }
  result.x = result.fit.x;
  result.objective = result.fit.objective;
  const auto fitted = std::chrono::steady_clock::now();
  result.fitSeconds = std::chrono::duration<double>(fitted - started).count();

  // The residuals at the final point, whatever the method.
  lsfit::Uncertainty u = options.wantsUncertainty() || options.multistart > 0
                      ? lsfit::analyseUncertainty(model, result.x.data(), lo, hi, coefficientNames(),
                                           runner)
                      : lsfit::residualsAt(model, result.x.data());
  result.sse = u.ok ? u.sse : std::numeric_limits<double>::quiet_NaN();
  if (options.wantsUncertainty() && u.ok && u.sigma2 > 0 && std::isfinite(u.sigma2)) {
    lsfit::ProfileSettings ps;
    result.profiles = lsfit::computeProfiles(model, result.x, u.sse, u.sigma2, u.linear.standardErrors,
                                      u.linear.covariance, lo, hi, ps, runner);
    // A profile that found a clearly lower objective shows the fit stopped
    // short of the minimum (in a flat valley the differences' roughness can
    // hold it): the least-squares fit goes on from the lowest point found,
    // once, and the analysis is made again there.
    const lsfit::ProfilePoint* lowest = nullptr;
    for (const lsfit::Profile& p : result.profiles) {
      for (const lsfit::ProfilePoint& pt : p.points) {
        if (pt.q < lsfit::kLowerMinimum && !pt.fitted.empty() &&
            (lowest == nullptr || pt.sse < lowest->sse)) {
          lowest = &pt;
        }
      }
    }
    if (lowest != nullptr && options.method == Method::LeastSquares) {
      printLine(format("A profile found an objective %.3g noise units lower: the fit goes on from there",
                    -lowest->q));
      // Its iterations go on counting from the fit's.
      const int iterations = result.fit.iterations + 1, evaluations = result.fit.evaluations;
      auto continued = [&](const lsfit::IterationRecord& r) {
        lsfit::IterationRecord shifted = r;
        shifted.iteration += iterations;
        shifted.evaluations += evaluations;
        printIteration(shifted);
      };
      lsfit::FitResult more = lsfit::fitLeastSquares(model, lowest->fitted.data(), lo, hi, lsfit::allParameters(P),
                                       settings, runner, continued);
      for (lsfit::IterationRecord& r : more.trace) {
        r.iteration += iterations;
        r.evaluations += evaluations;
      }
      if (more.ok && more.sse < u.sse) {
        more.evaluations += evaluations;
        more.iterations += iterations;
        more.trace.insert(more.trace.begin(), result.fit.trace.begin(), result.fit.trace.end());
        result.fit = std::move(more);
        result.x = result.fit.x;
        result.objective = result.fit.objective;
        u = lsfit::analyseUncertainty(model, result.x.data(), lo, hi, coefficientNames(), runner);
        result.sse = u.ok ? u.sse : result.sse;
        if (u.ok && u.sigma2 > 0 && std::isfinite(u.sigma2)) {
          result.profiles = lsfit::computeProfiles(model, result.x, u.sse, u.sigma2,
                                            u.linear.standardErrors, u.linear.covariance, lo, hi,
                                            ps, runner);
        }
      }
    }
  }

  if (result.multistart) {
    // Half-widths of the best fit's intervals in x: the profile's where it
    // has them (an open end reaches the bound), the linear ones otherwise.
    std::vector<double> lowSide(P), highSide(P);
    for (int k = 0; k < P; ++k) {
      const double se = u.ok ? u.linear.standardErrors[k] : std::numeric_limits<double>::infinity();
      lowSide[k] = highSide[k] = lsfit::kNormal95 * se;
      if (!result.profiles.empty()) {
        const lsfit::Profile& p = result.profiles[k];
        lowSide[k] = p.low.x ? result.x[k] - *p.low.x : result.x[k] - lo[k];
        highSide[k] = p.high.x ? *p.high.x - result.x[k] : hi[k] - result.x[k];
      }
    }
    lsfit::classifyMinima(*result.multistart, lowSide, highSide);
    printMultistart(*result.multistart);
  }

  if (options.method == Method::LeastSquares || options.multistart > 0) {
    printLine(format("Stopped after %d iterations and %d simulations of the fit: %s", result.fit.iterations,
                  result.fit.evaluations, result.fit.reason.c_str()));
    for (int k = 0; k < P; ++k) run.X[k] = result.x[k];
    run.FVAL = result.objective;
    estimation::writeReportOpening();
    estimation::writeReportResult(result.objective, run.X);
  }
  if (options.wantsUncertainty()) {
    if (u.ok) {
      result.uncertainty = u;
      printUncertainty(u, result.profiles, result.x, inputs.N);
    } else {
      printLine("No uncertainty: the simulation fails at the final point");
    }
  }
  result.residuals = u.residualValues;
  result.counted = u.countedFlags;
  result.rowsCounted = static_cast<int>(std::count(u.countedFlags.begin(), u.countedFlags.end(), 1));
  result.sigma2 = u.ok ? u.sigma2 : std::numeric_limits<double>::quiet_NaN();
  std::fflush(stdout);
  result.simulations =
      model.simulations() + approach.simulations() + startSimulations.load() + otherSimulations;
  const auto finished = std::chrono::steady_clock::now();
  result.wallSeconds = std::chrono::duration<double>(finished - started).count();
  result.uncertaintySeconds = std::chrono::duration<double>(finished - fitted).count();
  return std::nullopt;
}

}  // namespace vrfb::analysis
