/*
 * Judges whether a fit may have stopped short of the minimum, fits again from other starts if so,
 * and puts the doubts into words. signsOf derives the signs from one experiment's simulation, and
 * jointSigns picks the worst experiment's. restartIfInDoubt takes the signs at the chain's result,
 * returns early if there are none, and otherwise runs more fits into the same chain, with
 * FitSigns::standing judging the agreed minimum. doubtsAt combines signs, restart report, profile
 * result and stop reason into a list, which doubtNotice joins into one sentence.
 */
#include "analysis/fit_doubts.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "analysis/analysis_console.h"
#include "analysis/analysis_run.h"
#include "io/text_format.h"
#include "lsfit/uncertainty.h"

namespace vrfb::analysis {

namespace {

using io::format;

const char* const kStageNames[2] = {"one", "two"};

std::string label(int k) { return "D(" + coefficientNames()[k] + ")"; }

// "stage one reaches 87 rows where 86 are measured"
std::string rowsText(const FitSigns& s) {
  // Stays empty when both stages reach exactly their measured rows, so callers ask wrongRows()
  // first.
  std::string t;
  for (int k = 0; k < 2; ++k) {
    if (s.reached[k] == s.measured[k]) continue;
    if (!t.empty()) t += " and ";
    t += format("stage %s reaches %d rows where %d are measured", kStageNames[k], s.reached[k],
                s.measured[k]);
  }
  return t;
}

// "D(V5+) is on a bound", "D(V3+) and D(V5+) are on bounds"
std::string boundText(const std::vector<int>& onBound) {
  std::string t;
  for (std::size_t i = 0; i < onBound.size(); ++i) {
    // Commas separate the names up to the last pair, which gets "and": three indices read as
    // "D(a), D(b) and D(c) are on bounds". The list must not be empty, or the text would name no
    // coefficient.
    if (i > 0) t += i + 1 == onBound.size() ? " and " : ", ";
    t += label(onBound[i]);
  }
  return t + (onBound.size() > 1 ? " are on bounds" : " is on a bound");
}

// Called only where runsFail() holds. As an example, 20 changes in 80 pairs print as 25 %.
std::string runsText(const lsfit::RunsTest& runs) {
  return format(
      "the residuals change sign between only %.0f %% of neighbouring rows, against half for "
      "noise (runs test z = %.1f)",
      100.0 * runs.changes / runs.pairs, runs.z);
}

// The texts of the signs.
std::vector<std::string> signTexts(const FitSigns& s) {
  std::vector<std::string> t;
  // A failed simulation is the whole message. onBound may have entries even then, since signsOf
  // fills it before looking at ok, but they are not reported here.
  if (!s.ok) {
    t.push_back("the simulation fails at the fit's point");
    return t;
  }
  if (s.wrongRows()) t.push_back(rowsText(s));
  if (!s.onBound.empty()) t.push_back(boundText(s.onBound));
  if (s.runsFail()) t.push_back(runsText(s.runs));
  return t;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string t;
  for (const std::string& s : texts) t += (t.empty() ? "" : "; ") + s;
  return t;
}

// The signs at x, from one simulation of each experiment there.
FitSigns signsAt(const CellFitter& fitter, const std::vector<double>& x) {
  const CellExperiments& experiments = fitter.experiments();
  std::vector<estimation::SimulationRows> rows;
  // Sized for all experiments together; jointSigns cuts the arrays apart again by the model's
  // offsets. Callers book the whole call as one evaluation, however many experiments it simulates.
  std::vector<double> r(experiments.model().residualCount());
  std::vector<unsigned char> counted(r.size());
  experiments.evaluate(x.data(), r.data(), counted.data(), rows);
  return jointSigns(experiments, rows, x, r, counted, fitter.lo(), fitter.hi());
}

}  // namespace

FitSigns signsOf(const CellResiduals& model, const estimation::SimulationRows& rows,
                 const std::vector<double>& x, const std::vector<double>& r,
                 const std::vector<unsigned char>& counted, const double* lo, const double* hi) {
  FitSigns s;
  s.ok = rows.ok;
  for (int k = 0; k < 2; ++k) {
    s.reached[k] = rows.reached[k];
    s.measured[k] = model.lastMeasured(k);
  }
  for (std::size_t k = 0; k < x.size(); ++k) {
    // The tolerance is a share of the width between the bounds, so a parameter that stopped just
    // short of a bound counts as on it. This check needs only x and therefore comes before the
    // return for a failed simulation.
    const double tolerance = lsfit::kAtBoundFraction * (hi[k] - lo[k]);
    if (x[k] - lo[k] <= tolerance || hi[k] - x[k] <= tolerance) {
      s.onBound.push_back(static_cast<int>(k));
    }
  }
  if (!s.ok) return s;
  const int M = static_cast<int>(r.size());
  // The stages interleave row by row: each stage is a series of its own.
  s.runs = lsfit::runsTest(r.data(), counted.data(), M, 2);
  double sse = 0;
  int n = 0;
  for (int k = 0; k < M; ++k) {
    if (!counted[k]) continue;
    sse += r[k] * r[k];
    ++n;
  }
  // Compares the root mean square of the counted residuals with the simulation's own error:
  // residuals of 0.003 and 0.004 give about 0.0035. With none counted, quiet stays false and
  // nothing is divided by 0.
  s.quiet = n > 0 && std::sqrt(sse / n) < kQuietFactor * model.toleranceVoltage();
  return s;
}

FitSigns jointSigns(const CellExperiments& experiments,
                    const std::vector<estimation::SimulationRows>& rows, const std::vector<double>& x,
                    const std::vector<double>& r, const std::vector<unsigned char>& counted,
                    const double* lo, const double* hi) {
  const lsfit::StackedResiduals& model = experiments.model();
  FitSigns joint;
  for (int e = 0; e < experiments.count(); ++e) {
    const auto from = static_cast<std::ptrdiff_t>(model.offset(e));
    const auto to = from + model.partSize(e);
    // The experiment's own voltages, unweighted.
    std::vector<double> own(r.begin() + from, r.begin() + to);
    // signsOf compares these values with toleranceVoltage(), which is in volts, so the stacked
    // model's weight has to come out first.
    for (double& v : own) v /= model.weight(e);
    const FitSigns s = signsOf(experiments.exact(e), rows[e], x, own,
                               std::vector<unsigned char>(counted.begin() + from, counted.begin() + to),
                               lo, hi);
    // The first experiment's signs, then whatever another shows more
    // strongly: a failed simulation, wrong rows, the lowest runs z.
    const bool worse = e == 0 || (!s.ok && joint.ok) || (s.wrongRows() && !joint.wrongRows()) ||
                       (s.ok && joint.ok && !joint.wrongRows() && s.runsFail() &&
                        (!joint.runsFail() || s.runs.z < joint.runs.z));
    // The signs are replaced as a whole, not merged. No bound is lost by this, because onBound
    // depends on x, lo and hi alone and these are the same for each experiment. Between two
    // experiments that fail only the runs test, a z of -3.1 replaces one of -2.5.
    if (worse) joint = s;
  }
  return joint;
}

lsfit::Standing FitSigns::standing() const {
  if (!any()) return lsfit::Standing::Clean;
  if (!ok || wrongRows() || (runsFail() && runs.z < kStrongRunsZ)) return lsfit::Standing::Doubtful;
  // What is left is weaker evidence: a parameter on a bound, or a failed runs test whose z is not
  // below kStrongRunsZ.
  return lsfit::Standing::Weak;
}

RestartReport restartIfInDoubt(const CellFitter& fitter, lsfit::FitChain& chain,
                               const lsfit::TaskRunner& runner) {
  RestartReport report;
  if (chain.result().ok) {
    const FitSigns first = signsAt(fitter, chain.result().x);
    // signsAt has simulated at the fitted point once more, which counts even when no sign is found
    // and the function returns with made still false.
    chain.addEvaluations(1);
    if (!first.any()) return report;
    report.signs = signTexts(first);
  } else {
    // No fit at all (the simulation fails at the start): the central
    // starts are where a fit can begin.
    report.signs = {"the simulation fails at the starting point"};
  }
  report.made = true;
  const std::string starts = std::to_string(kRestarts);
  if (chain.result().ok) {
    printLine("The fit shows signs of stopping short of the minimum (" + joined(report.signs) +
              "): " + starts + " more starts from the central half of the bounds");
  } else {
    printLine("The simulation fails at the starting point: fits from " + starts +
              " starts of the central half of the bounds instead");
  }
  const lsfit::ResidualModel& model = fitter.model();
  const int P = model.parameterCount();
  lsfit::RestartPolicy policy;
  policy.starts = kRestarts;
  // Every one of them: agreeing ends are no proof (see fit_doubts.h).
  policy.leastStarts = kRestarts;
  const std::vector<std::vector<double>> points =
      lsfit::centralStarts(policy.starts, P, fitter.lo(), fitter.hi(), policy.keep);
  // Both values must be read before restartUntilAgreed, which works on the chain: afterwards
  // chain.result() is the best fit of all starts and the first fit's sum of squares can no longer
  // be had from it.
  const bool fitted = chain.result().ok;
  const double before = chain.result().sse;
  auto fit = [&](const double* x0) {
    // Each start goes through all the steps of CellFitter::fit, with a default runner and no
    // observer, so its iterations are not reported one by one. The caller's runner goes to
    // restartUntilAgreed instead.
    return fitter.fit(std::vector<double>(x0, x0 + P), lsfit::TaskRunner());
  };
  // The agreed lowest minimum is judged by its own signs.
  auto standing = [&](const lsfit::FitResult& best) {
    chain.addEvaluations(1);
    return signsAt(fitter, best.x).standing();
  };
  report.outcome = lsfit::restartUntilAgreed(chain, points, fit, standing, model.objectiveDivisor(),
                                             policy, runner);
  const lsfit::RestartOutcome& o = report.outcome;
  const lsfit::FitResult& best = chain.result();
  // Without a single successful end there is no lowest objective, so this return must come before
  // best.objective is printed or divided by.
  if (o.ends == 0) {
    printLine(format("More starts: %d fitted; the simulation fails at every one", o.fitted));
    return report;
  }
  std::string t = format("More starts: %d fitted; the lowest objective %.9E, reached by %d of %d fits",
                         o.fitted, best.objective, o.lowestReached, o.ends);
  // Left out when the first fit failed, as `before` then belongs to no fit. With before = 130,
  // best.sse = 120 and an objective of 1.25 the text says 8 noise units.
  if (o.lowered && fitted) {
    t += format("; the fit from the start had ended %.3g noise units higher",
                (before - best.sse) / best.objective);
  }
  printLine(t);
  return report;
}

std::vector<Doubt> doubtsAt(const FitSigns& signs, double lowerProfileNoiseUnits,
                            const RestartReport& restarts, lsfit::StopReason stop) {
  std::vector<Doubt> d;
  // The checks are independent, so one fit can collect several doubts, listed in this order. Rows
  // and runs are looked at only after a simulation that worked, whereas the bounds need no
  // simulation.
  if (signs.ok && signs.wrongRows()) {
    d.push_back({"wrong-rows", rowsText(signs) + " (the fit ends against a wall)"});
  }
  if (!signs.onBound.empty()) d.push_back({"at-bound", boundText(signs.onBound)});
  if (signs.ok && signs.runsFail()) d.push_back({"residual-runs", runsText(signs.runs)});
  // A negative value means that the profile found a point below the fit. The text turns the sign
  // round, so -3.2 reads as 3.2 units lower; 0 or more raises no doubt.
  if (lowerProfileNoiseUnits < 0) {
    d.push_back({"lower-profile", format("a profile found a point %.3g noise units lower",
                                         -lowerProfileNoiseUnits)});
  }
  // Two fits at the lowest objective are enough to count as agreement. If no restarts were made
  // there is nothing to compare, and the check is skipped.
  if (restarts.made && restarts.outcome.lowestReached < 2) {
    d.push_back({"starts-disagree",
                 format("of %d fits from different starts only one reached the lowest objective",
                        restarts.outcome.ends)});
  }
  // These two reasons mean that the fit was cut off before its own convergence test ended it; the
  // other stop reasons add nothing to the list.
  if (stop == lsfit::StopReason::IterationLimit || stop == lsfit::StopReason::SolverStopped) {
    d.push_back({"not-converged", std::string("the fit stopped ") +
                                      (stop == lsfit::StopReason::IterationLimit
                                           ? "at its iteration limit"
                                           : "by the trust-region method")});
  }
  return d;
}

// Meant for at least one doubt, since an empty list would leave nothing after the colon.
std::string doubtNotice(const std::vector<Doubt>& doubts) {
  std::vector<std::string> texts;
  for (const Doubt& d : doubts) texts.push_back(d.text);
  return "the fit may have stopped short of the minimum: " + joined(texts);
}

}  // namespace vrfb::analysis
