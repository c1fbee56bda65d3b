/*
 * Converts an analysis result into the plain data that the figures and the page show, without a
 * further simulation. figureData calls a helper for each larger part; summary in turn calls
 * coefficientSummary for each coefficient and gathers the warnings as it goes, so their order is
 * the order of the calls. The fit works in x and the report shows D = exp(-x), which falls as x
 * grows, so the profiles' intervals, bounds and grids swap ends on the way.
 */
#include "analysis/report_figure_data.h"

#include <cmath>

#include "analysis/design_candidates.h"
#include "analysis/fit_rows.h"

namespace vrfb::analysis {

namespace {

namespace fg = figures;

std::string label(int k) { return "D(" + coefficientNames()[k] + ")"; }

// Lets the optional fields show a gap where the statistics gave NaN or infinity.
std::optional<double> present(double v) {
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// A profile's interval in D: its high end in x is the low end in D.
fg::Interval profileInterval(const lsfit::Profile& p) {
  // With ends at x = 2 and x = 3 the interval in D runs from 0.050 to 0.135. An end the profile
  // did not find stays absent, and so does one whose exponential overflows, as at x = -800.
  const auto asD = [](const std::optional<double>& x) {
    return x ? present(std::exp(-*x)) : std::nullopt;
  };
  return fg::Interval{asD(p.high.x), asD(p.low.x)};
}

fg::CoefficientSummary coefficientSummary(int k, const AnalysisResult& result,
                                          std::vector<std::string>& warnings) {
  const lsfit::Uncertainty* u = result.uncertainty ? &*result.uncertainty : nullptr;
  fg::CoefficientSummary c;
  c.name = label(k);
  c.D = std::exp(-result.x[k]);
  // Without an uncertainty the standard error and the linear interval stay unset and no bound is
  // looked at.
  if (u) {
    c.standardErrorX = present(u->linear.standardErrors[k]);
    c.linear = fg::Interval{present(u->intervalLowD[k]), present(u->intervalHighD[k])};
    c.atBound = u->atLower[k] || u->atUpper[k];
    if (c.atBound) {
      warnings.push_back(c.name + " is at the " + (u->atLower[k] ? "lower" : "upper") +
                         " bound of its x in \"bounds.txt\"");
    }
  }
  // Taken by position, so a list that is not empty must hold one profile for each coefficient, in
  // coefficient order.
  if (!result.profiles.empty()) c.profile = profileInterval(result.profiles[k]);
  return c;
}

fg::Summary summary(const AnalysisResult& result, int P) {
  fg::Summary s;
  s.method = result.method;
  s.objective = result.objective;
  s.sigma2 = present(result.sigma2);
  s.rowsCounted = result.rowsCounted;
  s.simulations = static_cast<int>(result.simulations);
  s.stopReason = result.fit.reason;
  // This loop also fills the warnings, so those about bounds come before those about the rank and
  // the weakest direction.
  for (int k = 0; k < P; ++k) s.coefficients.push_back(coefficientSummary(k, result, s.warnings));
  if (const lsfit::Uncertainty* u = result.uncertainty ? &*result.uncertainty : nullptr) {
    if (u->linear.rank < P) {
      s.warnings.push_back("the residual Jacobian is rank deficient (rank " +
                           std::to_string(u->linear.rank) + " of " + std::to_string(P) + ")");
    }
    s.warnings.push_back("weakest direction: " + u->weakest.text);
  }
  for (const lsfit::Profile& p : result.profiles) {
    if (p.lowerMinimum) {
      s.warnings.push_back("the profile of " + label(p.parameter) +
                           " found a lower objective than the fit");
    }
  }
  // The method's own word of doubt, as on standard error.
  if (result.doubts && !result.doubts->empty()) s.warnings.push_back(doubtNotice(*result.doubts));
  return s;
}

fg::Profile profileFigure(const lsfit::Profile& p, const AnalysisResult& result) {
  fg::Profile f;
  f.coefficient = label(p.parameter);
  // The grid in increasing D: decreasing x.
  for (auto it = p.points.rbegin(); it != p.points.rend(); ++it) {
    // A point skipped here is missing from both lists, which must keep equal lengths because they
    // are read in pairs.
    if (!std::isfinite(it->q)) continue;
    f.D.push_back(std::exp(-it->x));
    f.deltaSse.push_back(it->q);
  }
  f.threshold = lsfit::kChiSquare95;
  f.interval = profileInterval(p);
  f.estimate = std::exp(-result.x[p.parameter]);
  f.reachesLowerBound = p.high.atBound;  // the upper bound of x is the lower end of D
  f.reachesUpperBound = p.low.atBound;
  return f;
}

fg::StartResult startFigure(const lsfit::StartResult& st) {
  fg::StartResult r;
  r.start = st.start;
  r.objective = st.fit.objective;
  for (double x : st.fit.x) r.D.push_back(std::exp(-x));
  r.simulations = st.fit.evaluations;
  r.stopReason = lsfit::stopReasonName(st.fit.stop);
  r.replacements = st.replacements;
  // Minima are numbered from 1 and groups from 0, so minimum 3 becomes group 2. A start without a
  // minimum is sorted by whether its fit succeeded.
  r.group = st.minimum > 0 ? st.minimum - 1 : (st.fit.ok ? fg::kNoMinimum : fg::kFailedStart);
  return r;
}

// The correlation matrix by rows; empty when any element is not finite.
std::vector<std::vector<double>> correlationRows(const lsfit::Uncertainty& u, int P) {
  for (double c : u.linear.correlation) {
    // One such element gives up the whole matrix rather than leaving a hole in it.
    if (!std::isfinite(c)) return {};
  }
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < P; ++i) {
    std::vector<double> row;
    // The matrix is stored by columns: with P = 3, row 1 and column 2 is element 2 * 3 + 1 = 7.
    // The cast comes before the product, which is then computed as std::size_t.
    for (int j = 0; j < P; ++j) row.push_back(u.linear.correlation[static_cast<std::size_t>(j) * P + i]);
    rows.push_back(row);
  }
  return rows;
}

fg::Provenance provenance(const AnalysisOptions& options, const AnalysisResult& result,
                          const InputDigests& digests) {
  fg::Provenance p;
  p.version = options.version;
  for (const std::string& a : options.arguments) p.options += (p.options.empty() ? "" : " ") + a;
  p.inputs = digests;
  p.timings = {{"fit", result.fitSeconds}, {"uncertainty and profiles", result.uncertaintySeconds}};
  return p;
}

fg::ExperimentFit experimentFit(const ExperimentResult& e) {
  fg::ExperimentFit f;
  f.name = e.folder;
  f.current = e.current;
  // Two stages of N rows each.
  f.rows = 2 * e.N;
  f.rowsCounted = e.rowsCounted;
  f.sse = present(e.sse);
  // A negative or NaN sigma2 makes the root NaN, which present turns into an absent value.
  f.sigma = present(std::sqrt(e.sigma2));
  f.weight = e.weight;
  f.share = present(e.share);
  f.stages = fitStages(e.rows, e.measured);
  return f;
}

fg::Design designData(const DesignResult& d) {
  fg::Design f;
  f.reference = d.reference;
  f.today = d.today;
  f.todayLogDet = present(d.todayLogDet);
  // The fields are copied out through the pointers, so the figure data does not need d afterwards.
  for (const DesignCandidate* c : tableOrder(d)) {
    fg::DesignCandidate one;
    one.current = c->current;
    one.status = c->status;
    one.relativeSe = c->se;
    one.logDet = present(c->logDet);
    one.rank = c->rank;
    f.candidates.push_back(one);
  }
  return f;
}

}  // namespace

fg::FitReportData figureData(const estimation::SimulationRows& rows, const AnalysisOptions& options,
                             const AnalysisResult& result, const estimation::RunInputs& inputs,
                             const InputDigests& digests) {
  fg::FitReportData d;
  d.summary = summary(result, inputs.P);
  d.stages = fitStages(rows, inputs);
  for (const lsfit::Profile& p : result.profiles) d.profiles.push_back(profileFigure(p, result));
  if (result.multistart) {
    for (const lsfit::StartResult& st : result.multistart->table) d.multistart.push_back(startFigure(st));
  }
  for (const lsfit::IterationRecord& r : result.fit.trace) {
    // Rejected steps are left out, so the trace holds only objectives the fit accepted.
    if (r.accepted && std::isfinite(r.objective)) d.trace.push_back(r.objective);
  }
  if (result.uncertainty) d.correlation = correlationRows(*result.uncertainty, inputs.P);
  d.provenance = provenance(options, result, digests);
  if (options.experimentLines) {
    for (const ExperimentResult& e : result.experiments) d.experiments.push_back(experimentFit(e));
  }
  if (result.design) d.design = designData(*result.design);
  return d;
}

}  // namespace vrfb::analysis
