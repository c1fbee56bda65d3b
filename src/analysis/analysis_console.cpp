/*
 * Turns the figures of an analysis into lines of text without changing them, and keeps no state
 * between calls. While a fit runs, it reports iterations or the progress of the starts; afterwards
 * runAnalysis has it print the starts, the stop and the uncertainty, then the experiments, their
 * noise and the design table. Most text passes through printLine to the console, but progress goes
 * to standard error and the noise warning out as a notice. Coefficients arrive as x = -ln D and
 * are shown as D = exp(-x).
 */
#include "analysis/analysis_console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/analysis_run.h"
#include "analysis/design_candidates.h"
#include "estimation/report.h"
#include "io/console_sink.h"
#include "io/free_format.h"
#include "io/text_format.h"
#include "io/value_checks.h"

namespace vrfb::analysis {

using io::format;

namespace {

// NaN stands for a figure that could not be computed and shows as a dash; infinities are spelled
// out here because printf's spelling depends on the conversion and the platform. The format must
// take exactly one double: 0.00012345 gives 1.2345E-04 by default.
std::string real(double v, const char* f = "%.4E") {
  if (std::isnan(v)) return "-";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return format(f, v);
}

// "1-87, 90" for the flagged rows of one stage.
std::string rowRanges(const std::vector<unsigned char>& counted, int stage, int N) {
  // The flags of both stages are interleaved, two per row, so stage is 0 or 1 here and row i sits
  // at 2 * (i - 1) + stage.
  std::string out;
  int i = 1;
  while (i <= N) {
    if (!counted[2 * (i - 1) + stage]) {
      ++i;
      continue;
    }
    // j grows while the row after it is flagged; index 2 * j + stage is row j + 1. With rows 1 to
    // 87 and 90 of 90 flagged, the first run stops at j = 87, rows 88 and 89 are skipped, and 90
    // is written alone.
    int j = i;
    while (j + 1 <= N && counted[2 * j + stage]) ++j;
    if (!out.empty()) out += ", ";
    out += j > i ? format("%d-%d", i, j) : format("%d", i);
    i = j + 1;
  }
  return out.empty() ? "none" : out;
}

}  // namespace

void printLine(const std::string& text) { io::writeLine({std::string_view(text)}); }

void printIteration(const lsfit::IterationRecord& r) {
  // A trial point without residuals (a failed simulation, or a step longer
  // than the fit takes) has no objective.
  const std::string objective = std::isfinite(r.objective) ? format("%.9E", r.objective)
                                                           : std::string("      -        ");
  // The last word is chosen in order: iteration 0 is the start, an accepted step is taken, and a
  // step not accepted is rejected if it has a finite objective, refused if it has none.
  printLine(format("%s %4d  Objective %s  Step %.3E  Trust radius %.3E  Simulations %6d  %s",
                r.phase == 0 ? "Approach " : "Iteration", r.iteration, objective.c_str(), r.step,
                r.trustRadius, r.evaluations,
                r.iteration == 0 ? "start"
                                 : (r.accepted ? "taken"
                                               : (std::isfinite(r.objective) ? "rejected"
                                                                             : "refused"))));
}

namespace {

// "Multi-start: 9 starts (guess.txt and 8 Sobol points), 2 distinct minima;
// 3 starts replaced ...": what the table below shows.
std::string multistartHeading(const lsfit::MultistartResult& m) {
  std::string line = format("Multi-start: %d starts (guess.txt and %d Sobol points), ", m.K + 1, m.K);
  if (m.minimaCounted) {
    line += format("%d distinct minim%s", m.distinctMinima, m.distinctMinima == 1 ? "um" : "a");
  } else {
    line += "distinct minima not counted (the best fit has no noise estimate)";
  }
  // Counts starts, not replacements: a start replaced three times adds 1 here, while its own table
  // row shows the 3.
  int replaced = 0;
  for (const lsfit::StartResult& s : m.table) replaced += s.replacements > 0 ? 1 : 0;
  if (replaced > 0) {
    line += format("; %d start%s whose simulation failed at the starting point replaced by later "
                   "points of the sequence",
                   replaced, replaced == 1 ? "" : "s");
  }
  return line;
}

// "-" for a start without a number in the minimum's column (a failed fit
// or one that ended outside every counted minimum).
std::string minimumText(const lsfit::StartResult& s) {
  // Minima are numbered from 1, so zero or less means that none was assigned.
  return s.minimum > 0 ? std::to_string(s.minimum) : std::string("-");
}

}  // namespace

// The minimum column is filled by classifyMinima, which runAnalysis therefore calls before
// printing. Rows keep the table's order, whose first entry is also the one fitByMethod takes as
// the result.
void printMultistart(const lsfit::MultistartResult& m) {
  printLine(multistartHeading(m));
  printLine(format("%4s %5s %8s  %-15s  %-10s %-10s %-10s %-10s %-10s  %6s  %7s  %s", "rank",
                   "start", "replaced", "objective", "D(V2+)", "D(V3+)", "D(V4+)", "D(V5+)",
                   "D(protons)", "sims", "minimum", "stop"));
  int rank = 0;
  for (const lsfit::StartResult& s : m.table) {
    const std::string objective = s.fit.ok ? real(s.fit.objective, "%.8E") : "failed";
    const std::string replaced = s.replacements > 0 ? std::to_string(s.replacements) : "-";
    // The rank is the position in the table; s.start still identifies the start itself, so the two
    // usually differ.
    std::string line = format("%4d %5d %8s  %-15s ", ++rank, s.start, replaced.c_str(),
                              objective.c_str());
    for (int k = 0; k < static_cast<int>(s.fit.x.size()); ++k) {
      line += " " + format("%-10s", real(std::exp(-s.fit.x[k]), "%.4E").c_str());
    }
    line += format("  %6d  %7s  %s", s.fit.evaluations, minimumText(s).c_str(),
                   lsfit::stopReasonName(s.fit.stop));
    printLine(line);
  }
}

// Standard error keeps these lines out of the console text of the run.
void printMultistartProgress(const lsfit::MultistartProgress& p) {
  std::string line = format("vrfbfit: multi-start: %d of %d starts done", p.startsDone, p.starts);
  // The best objective is left out as long as it is not a finite number.
  if (std::isfinite(p.bestObjective)) line += format(", best objective %.4e", p.bestObjective);
  // The time left assumes that the remaining starts take as long on average as those done: 60 s
  // for 3 of 9 starts gives 60 * 6 / 3 = 120 s. The condition prevents a division by zero before
  // the first start ends and drops the estimate after the last.
  if (p.startsDone > 0 && p.startsDone < p.starts) {
    const double left = p.elapsedSeconds * (p.starts - p.startsDone) / p.startsDone;
    line += ", about " + io::durationText(left) + " left";
  }
  io::writeErrorLine(line);
}

namespace {

// A joint fit passes N = 0 because the two-per-row indexing of rowRanges fits the flags of a
// single experiment, not the joint ones.
void printNoiseLine(const lsfit::Uncertainty& u, int N) {
  if (N > 0) {
    printLine(format("Noise variance sigma^2 %s from %d of %d residuals (counted: stage one rows %s; "
                     "stage two rows %s)",
                     real(u.sigma2, "%.4E").c_str(), u.counted, u.residuals,
                     rowRanges(u.countedFlags, 0, N).c_str(), rowRanges(u.countedFlags, 1, N).c_str()));
  } else {
    printLine(format("Noise variance sigma^2 %s from %d of %d residuals of all the experiments "
                     "(each experiment's below)",
                     real(u.sigma2, "%.4E").c_str(), u.counted, u.residuals));
  }
}

// One line per coefficient: D, se(x), the linear and profile intervals, a bound.
void printCoefficientTable(const lsfit::Uncertainty& u, const std::vector<lsfit::Profile>& profiles,
                           const std::vector<double>& x) {
  const auto& names = coefficientNames();
  const int P = static_cast<int>(x.size());
  printLine(format("%-11s %-11s %-10s %-25s %-25s %s", "coefficient", "D", "se(x)",
                "linear interval of D", "profile interval of D", "bound"));
  for (int k = 0; k < P; ++k) {
    std::string profile = "-";
    // Without profiles the column shows a dash; otherwise profiles[k] must belong to coefficient
    // k.
    if (!profiles.empty()) {
      const lsfit::Profile& p = profiles[k];
      auto endText = [&](const lsfit::ProfileEnd& e) { return e.x ? real(std::exp(-*e.x)) : std::string("open"); };
      // D falls as x rises, so the ends swap: x from 15 to 16 is shown as 1.1254E-07 ..
      // 3.0590E-07, with the high end of x first. An end without a value of x is open.
      profile = endText(p.high) + " .. " + endText(p.low);
    }
    // The bound named is that of x, which is the opposite one for D: at the lower bound of x, D is
    // at its largest.
    std::string bound = u.atLower[k] ? "at lower bound of x" : (u.atUpper[k] ? "at upper bound of x" : "");
    printLine(format("%-11s %-11s %-10s %-25s %-25s %s", names[k].c_str(),
                  real(std::exp(-x[k])).c_str(), real(u.linear.standardErrors[k], "%.3E").c_str(),
                  (real(u.intervalLowD[k]) + " .. " + real(u.intervalHighD[k])).c_str(),
                  profile.c_str(), bound.c_str()));
  }
}

void printCorrelations(const lsfit::Uncertainty& u, int P) {
  const auto& names = coefficientNames();
  printLine("Correlations:");
  std::string head = format("%-11s", "");
  for (int k = 0; k < P; ++k) head += format(" %8s", names[k].c_str());
  printLine(head);
  for (int j = 0; j < P; ++j) {
    std::string line = format("%-11s", names[j].c_str());
    for (int k = 0; k < P; ++k) {
      // Column k starts at k * P, so with P = 5 the entry of row 1, column 2 is at 11, counting
      // from 0. The cast widens the index before the multiplication.
      const double c = u.linear.correlation[static_cast<std::size_t>(k) * P + j];
      line += format(" %8s", real(c, "%.3f").c_str());
    }
    printLine(line);
  }
}

// The singular values, the rank, the weakest direction and the warnings.
void printDirections(const lsfit::Uncertainty& u, const std::vector<lsfit::Profile>& profiles, int P) {
  const auto& names = coefficientNames();
  std::string sv = "Singular values of the residual Jacobian:";
  for (double s : u.linear.singularValues) sv += " " + real(s, "%.3E");
  // Taking the first as largest and the last as smallest relies on descending order, and front and
  // back need at least one singular value.
  const double first = u.linear.singularValues.front(), last = u.linear.singularValues.back();
  // The ratio is left out when the smallest value is zero or NaN, since both fail this comparison.
  // Values of 20 and 0.05 would show 400.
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
    // continueFromLowerProfile goes on from a clearly lower point only for the least-squares
    // method and for a limited number of rounds, so such a profile can still be here when the
    // table is printed.
    if (p.lowerMinimum) {
      printLine("The profile of D(" + names[p.parameter] +
                ") found a lower objective than the fit: the fit is not at the minimum");
    }
  }
}

}  // namespace

// printOutcome calls this only when u.ok holds. The vectors of u are indexed by position in x, so
// they need an entry for each coefficient.
void printUncertainty(const lsfit::Uncertainty& u, const std::vector<lsfit::Profile>& profiles,
                      const std::vector<double>& x, int N) {
  const int P = static_cast<int>(x.size());
  printLine("Uncertainty (95 % intervals; profile: each coefficient held, the others re-fitted)");
  printNoiseLine(u, N);
  // Exact data, or too few counted rows: the figures below are not numbers.
  if (!u.noiseText.empty()) printLine("Note: " + u.noiseText);
  printCoefficientTable(u, profiles, x);
  printCorrelations(u, P);
  printDirections(u, profiles, P);
}

// Skipped by printOutcome when the fit was the estimation run itself, which prints its own report.
void printStop(const lsfit::FitResult& fit) {
  printLine(format("Stopped after %d iterations and %d simulations of the fit: %s", fit.iterations,
                   fit.evaluations, fit.reason.c_str()));
}

void printExperiments(const std::vector<ExperimentResult>& experiments) {
  for (const ExperimentResult& e : experiments) {
    // Each row holds one residual per stage, hence 2 * N as the total. The share is a fraction
    // shown in percent, and sigma goes from volts to millivolts: a variance of 9.94E-07 gives
    // 0.997 mV.
    printLine(format("Experiment %s: current %s A, %d of %d rows counted, SSE %s (%.1f %% of the "
                     "total), sigma %s mV",
                     io::quoted(e.folder).c_str(), io::shortestText(e.current).c_str(),
                     e.rowsCounted, 2 * e.N, real(e.sse, "%.4E").c_str(), 100 * e.share,
                     real(std::sqrt(e.sigma2) * 1e3, "%.3f").c_str()));
  }
}

void noteNoiseRatio(const std::vector<ExperimentResult>& experiments, double ratio) {
  const ExperimentResult* low = nullptr;
  const ExperimentResult* high = nullptr;
  for (const ExperimentResult& e : experiments) {
    // Written as a negation so that NaN is skipped together with zero and negative variances; an
    // experiment without a usable noise estimate cannot become either extreme.
    if (!(e.sigma2 > 0) || !std::isfinite(e.sigma2)) continue;
    if (low == nullptr || e.sigma2 < low->sigma2) low = &e;
    if (high == nullptr || e.sigma2 > high->sigma2) high = &e;
  }
  // Whenever low is set, so is high. The comparison is between sigmas, not variances: 1E-06 and
  // 9E-06 differ by a factor 3. A single usable experiment is both extremes and gives a ratio of
  // 1.
  if (low == nullptr || !(std::sqrt(high->sigma2) > ratio * std::sqrt(low->sigma2))) return;
  estimation::writeNotice(format(
      "the experiments' noise differs by more than a factor %g (sigma %.3g mV in %s, %.3g mV in "
      "%s); --weighting noise weights each experiment by its own",
      ratio, std::sqrt(low->sigma2) * 1e3, io::quoted(low->folder).c_str(),
      std::sqrt(high->sigma2) * 1e3, io::quoted(high->folder).c_str()));
}

namespace {

// "  0.1300  0.4900 ..." and the worst of them.
std::string relativeErrors(const std::vector<double>& se) {
  std::string t;
  double worst = 0;
  for (double v : se) {
    t += format(" %8s", real(v, "%.4f").c_str());
    // One NaN makes the worst NaN for good, so an undetermined coefficient is not hidden by the
    // others. This depends on the argument order: std::max returns its first argument when the
    // comparison fails, which keeps a NaN already in worst. Without NaN, 0.13, 0.49 and 0.22 give
    // 0.4900.
    worst = std::isnan(v) ? v : std::max(worst, v);
  }
  return t + format(" %8s", real(worst, "%.4f").c_str());
}

}  // namespace

void printDesign(const DesignResult& design) {
  printLine("Which experiment next: the relative standard error of each D predicted with one more "
            "experiment at each current (the experiment " + io::quoted(design.reference) +
            " at that current, its output intervals scaled; ranked by ln det J^T J, larger is better)");
  std::string head = format("%-5s %-12s", "rank", "current (A)");
  for (const std::string& n : coefficientNames()) head += format(" %8s", n.c_str());
  printLine(head + format(" %8s %9s", "worst", "ln det"));
  // Today's row is the fit without an added experiment, the baseline for the candidates; it takes
  // no rank.
  printLine(format("%-5s %-12s", "", "today") + relativeErrors(design.today) +
            format(" %9s", real(design.todayLogDet, "%.2f").c_str()));
  for (const DesignCandidate* c : tableOrder(design)) {
    // Only a positive rank marks a candidate with predicted errors. The others get a dash here and
    // a reason in place of the figures, so their se is not read.
    const std::string lead = format("%-5s %-12s", c->rank > 0 ? std::to_string(c->rank).c_str() : "-",
                                    io::shortestText(c->current).c_str());
    if (c->rank > 0) {
      printLine(lead + relativeErrors(c->se) + format(" %9s", real(c->logDet, "%.2f").c_str()));
    } else if (c->status == "too-few-rows") {
      printLine(lead + format(" its stages reach %d and %d rows at the fit, fewer than %d together",
                              c->rowsReached[0], c->rowsReached[1], kMinDesignRows));
    } else {
      // Every status other than too-few-rows ends here when the candidate has no rank, so a new
      // status needs its own branch above.
      printLine(lead + " the simulation fails at the fit");
    }
  }
}

}  // namespace vrfb::analysis
