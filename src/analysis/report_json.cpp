/*
 * Builds the JSON document of a run's report and turns it into text. reportJson passes one object
 * through the add functions, each of which sets its group of keys; ordered_json keeps insertion
 * order, so the order of the calls is the order of the keys in the file. addExperiments has to
 * follow addFit, because for a joint run it overwrites the row counts set there. Coefficients are
 * held as x with D = exp(-x), so a larger x is a smaller D and the ends of an interval change
 * places on conversion. Results that were not computed mostly appear as null, while the experiment
 * and design keys are left out.
 */
#include "analysis/report_json.h"

#include <cmath>

namespace vrfb::analysis {

namespace {

using Json = nlohmann::ordered_json;

// A number, or null for NaN and infinities (which JSON has not).
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// A value that is not finite becomes null in its own place, so the array keeps its length and its
// positions still match the coefficients.
Json numbers(const std::vector<double>& v) {
  Json a = Json::array();
  for (double d : v) a.push_back(number(d));
  return a;
}

// Converts each x to D = exp(-x): x = 2 gives about 0.135. A very negative x such as -800
// overflows to infinity and so comes out as null.
Json dOf(const std::vector<double>& x) {
  Json a = Json::array();
  for (double v : x) a.push_back(number(std::exp(-v)));
  return a;
}

// An end of an interval in x as D, or null where it is open.
Json endAsD(const std::optional<double>& x) { return x ? number(std::exp(-*x)) : Json(nullptr); }
// The same end left in x; the order of the ends needs no change here.
Json endAsX(const std::optional<double>& x) { return x ? number(*x) : Json(nullptr); }

// Writes an n by n matrix as an array of rows. Element (i, j) is stored at j * n + i, so with n =
// 3 row 0, column 1 is read from index 3. The input must hold at least n * n values, as nothing
// here checks its size.
Json matrix(const std::vector<double>& columnMajor, int n) {
  Json rows = Json::array();
  for (int i = 0; i < n; ++i) {
    Json row = Json::array();
    for (int j = 0; j < n; ++j) row.push_back(number(columnMajor[static_cast<std::size_t>(j) * n + i]));
    rows.push_back(row);
  }
  return rows;
}

// These words go into the report as values, so changing one changes what its readers see. The
// return after the switch covers a value outside the enumerators.
const char* differenceName(lsfit::Difference d) {
  switch (d) {
    case lsfit::Difference::Central: return "central";
    case lsfit::Difference::Forward: return "forward";
    case lsfit::Difference::Backward: return "backward";
    case lsfit::Difference::None: return "none";
    case lsfit::Difference::Exact: return "sensitivity";  // the cell's exact Jacobian
  }
  return "none";
}

// The file name is the key, so a name that came twice would keep its first place but carry the
// last digest.
Json digestsJson(const InputDigests& digests) {
  Json in = Json::object();
  for (const auto& [file, digest] : digests) in[file] = digest;
  return in;
}

// version, method, options, inputs
void addProvenance(Json& j, const AnalysisOptions& options, const AnalysisResult& result,
                   const InputDigests& digests) {
  j["version"] = options.version;
  j["method"] = result.method;
  Json args = Json::array();
  for (const std::string& a : options.arguments) args.push_back(a);
  // "jacobian" has three outcomes: null when the options form no Jacobian, else "sensitivities" or
  // "differences". The method is the result's, so it agrees with the top-level key.
  j["options"] = {{"method", result.method},
                  {"uncertainty", options.wantsUncertainty()},
                  {"multistart", options.multistart},
                  {"jacobian", !options.formsJacobian() ? Json(nullptr)
                               : options.jacobian == JacobianChoice::Sensitivities
                                   ? Json("sensitivities")
                                   : Json("differences")},
                  {"threads", options.threads},
                  {"arguments", args}};
  j["inputs"] = digestsJson(digests);
}

// One object for each record, in the order of the trace. Objective, step and radius can be null
// when they are not finite.
Json traceJson(const std::vector<lsfit::IterationRecord>& trace) {
  Json t = Json::array();
  for (const lsfit::IterationRecord& r : trace) {
    t.push_back({{"phase", r.phase},
                 {"iteration", r.iteration},
                 {"accepted", r.accepted},
                 {"objective", number(r.objective)},
                 {"step", number(r.step)},
                 {"trust_radius", number(r.trustRadius)},
                 {"simulations", r.evaluations},
                 {"x", numbers(r.x)}});
  }
  return t;
}

// objective .. trace: the fit and the rows it counted
void addFit(Json& j, const AnalysisResult& result, const estimation::RunInputs& inputs) {
  j["objective"] = number(result.objective);
  j["sse"] = number(result.sse);
  j["sigma2"] = number(result.sigma2);
  j["rows_counted"] = result.rowsCounted;
  // Each output row counts twice, once per stage: N = 10 gives 20.
  j["rows_total"] = 2 * inputs.N;
  Json notCounted = Json::array();
  // The two stages alternate in counted, and both numbers are written from 1: index 0 is stage 1,
  // row 1, and index 5 is stage 2, row 3.
  for (int i = 0; i < static_cast<int>(result.counted.size()); ++i) {
    if (!result.counted[i]) notCounted.push_back({{"stage", i % 2 + 1}, {"row", i / 2 + 1}});
  }
  j["rows_not_counted"] = notCounted;
  j["simulations"] = result.simulations;
  // The simulations' work in units of one plain simulation (one with
  // sensitivities counts as its measured cost), the run's and the fit's.
  j["work"] = {{"plain_simulations", result.work}, {"fit_plain_simulations", result.fitWork}};
  j["wall_time_seconds"] = result.wallSeconds;
  j["iterations"] = result.fit.iterations;
  j["stop"] = {{"reason", lsfit::stopReasonName(result.fit.stop)}, {"text", result.fit.reason}};
  j["trace"] = traceJson(result.fit.trace);
}

// One coefficient with its estimate, errors and bounds. Without the uncertainty u is null, and the
// standard error and the linear interval become null with it.
Json coefficientJson(int k, const AnalysisResult& result, const estimation::RunInputs& inputs) {
  const lsfit::Uncertainty* u = result.uncertainty ? &*result.uncertainty : nullptr;
  Json c;
  c["name"] = coefficientNames()[k];
  c["x"] = number(result.x[k]);
  c["D"] = number(std::exp(-result.x[k]));
  c["standard_error_x"] = u ? number(u->linear.standardErrors[k]) : Json(nullptr);
  // These ends are already in D with the low one first, so unlike the profile interval they are
  // neither converted nor swapped.
  c["interval_linear_D"] =
      u ? Json::array({number(u->intervalLowD[k]), number(u->intervalHighD[k])}) : Json(nullptr);
  // Profiles are looked up by the coefficient's index: if there are any, there must be one for
  // each coefficient, in the same order.
  if (!result.profiles.empty()) {
    const lsfit::Profile& p = result.profiles[k];
    // The high end in x is the low end in D.
    c["interval_profile_D"] = Json::array({endAsD(p.high.x), endAsD(p.low.x)});
  } else {
    c["interval_profile_D"] = nullptr;
  }
  // Without the uncertainty both flags are false, so "at_bound": false then means only that no
  // bound was noted. Should both be set, "lower" is the side written.
  const bool lower = u ? static_cast<bool>(u->atLower[k]) : false;
  const bool upper = u ? static_cast<bool>(u->atUpper[k]) : false;
  c["at_bound"] = lower || upper;
  c["bound_side"] = lower ? Json("lower") : (upper ? Json("upper") : Json(nullptr));
  c["bounds_x"] = Json::array({inputs.XLOW[k], inputs.XUPP[k]});
  return c;
}

// correlation .. jacobian_columns, null without the uncertainty
void addUncertainty(Json& j, const lsfit::Uncertainty* u, int P) {
  // Setting the keys to null first makes them present in each report and fixes their order; the
  // assignments below replace the values and leave the keys where they are.
  for (const char* key : {"correlation", "covariance_x", "singular_values", "rank",
                          "singular_vectors_x", "weakest_direction", "jacobian_columns"}) {
    j[key] = nullptr;
  }
  if (u == nullptr) return;
  j["correlation"] = matrix(u->linear.correlation, P);
  j["covariance_x"] = matrix(u->linear.covariance, P);
  j["singular_values"] = numbers(u->linear.singularValues);
  j["rank"] = u->linear.rank;
  Json vectors = Json::array();
  // Each inner array is one singular vector, a column of v, with one entry per coefficient. The
  // outer order is that of the columns.
  for (int c = 0; c < P; ++c) {
    std::vector<double> v(P);
    for (int k = 0; k < P; ++k) v[k] = u->linear.v(k, c);
    vectors.push_back(numbers(v));
  }
  j["singular_vectors_x"] = vectors;
  j["weakest_direction"] = {{"vector_x", numbers(u->weakest.vector)},
                            {"singular_value", number(u->weakest.singularValue)},
                            {"one_noise_unit_step_x", number(u->weakest.oneUnitStep)},
                            {"text", u->weakest.text}};
  Json cols = Json::array();
  // The name comes from the column's own parameter index, not from its place in the list, so the
  // columns need not cover all coefficients.
  for (const lsfit::JacobianColumn& col : u->jacobian.columns) {
    cols.push_back({{"name", coefficientNames()[col.parameter]},
                    {"difference", differenceName(col.kind)},
                    {"step_x", number(col.step)}});
  }
  j["jacobian_columns"] = cols;
}

// sseHat is the sum of squares at the reported fit. delta_sse is measured from it and is negative
// where a profile point lies lower: 1.5 against 2.0 gives -0.5.
Json profileJson(const lsfit::Profile& p, double sseHat) {
  Json points = Json::array();
  for (const lsfit::ProfilePoint& pt : p.points) {
    points.push_back({{"x", number(pt.x)},
                      {"D", number(std::exp(-pt.x))},
                      {"sse", number(pt.sse)},
                      {"delta_sse", number(pt.sse - sseHat)},
                      {"delta_sse_over_sigma2", number(pt.q)},
                      {"simulations", pt.evaluations}});
  }
  // interval_x runs from low to high in x, whereas coefficientJson writes the same interval in D
  // the other way round: x from 1 to 2 is D from about 0.135 to 0.368. A null end is open, and
  // open_at_bound_x holds the bound flag of each end.
  return {{"name", coefficientNames()[p.parameter]},
          {"threshold", lsfit::kChiSquare95},
          {"interval_x", Json::array({endAsX(p.low.x), endAsX(p.high.x)})},
          {"open_at_bound_x", Json::array({p.low.atBound, p.high.atBound})},
          {"lower_minimum_found", p.lowerMinimum},
          {"simulations", p.evaluations},
          {"points", points}};
}

Json multistartJson(const lsfit::MultistartResult& m) {
  Json table = Json::array();
  // The rank is simply the position in the table, counted from 1, so the table must arrive in its
  // final order. Start 0 is the guess, whatever rank it ends up with.
  int rank = 0;
  for (const lsfit::StartResult& s : m.table) {
    table.push_back({{"rank", ++rank},
                     {"start", s.start},
                     {"origin", s.start == 0 ? "guess" : "sobol"},
                     {"x0", numbers(s.x0)},
                     {"objective", number(s.fit.objective)},
                     {"x", numbers(s.fit.x)},
                     {"D", dOf(s.fit.x)},
                     {"simulations", s.fit.evaluations},
                     {"iterations", s.fit.iterations},
                     {"stop", lsfit::stopReasonName(s.fit.stop)},
                     {"stop_text", s.fit.reason},
                     {"minimum", s.minimum},
                     {"point", s.point},
                     {"replacements", s.replacements}});
  }
  return {{"K", m.K},
          {"sequence", "sobol"},
          {"skip", m.skip},
          {"distinct_minima", m.distinctMinima},
          {"table", table},
          {"minima_counted", m.minimaCounted},
          {"replacement_points", m.replacementPoints}};
}

// fit_simulations, restarts, doubts
void addDoubts(Json& j, const AnalysisResult& result) {
  j["fit_simulations"] = result.fit.evaluations;
  // Restarts that were not made give null, which keeps them apart from restarts that were made and
  // lowered nothing.
  if (result.restarts.made) {
    const lsfit::RestartOutcome& o = result.restarts.outcome;
    Json signs = Json::array();
    for (const std::string& t : result.restarts.signs) signs.push_back(t);
    j["restarts"] = {{"signs", signs},
                     {"starts", o.fitted},
                     {"ends", o.ends},
                     {"lowest_reached", o.lowestReached},
                     {"lowered", o.lowered}};
  } else {
    j["restarts"] = nullptr;
  }
  // An empty list is written as [] and an unset one as null, so a reader can tell "no doubts" from
  // "doubts not determined".
  if (result.doubts) {
    Json doubts = Json::array();
    for (const Doubt& d : *result.doubts) doubts.push_back({{"reason", d.reason}, {"text", d.text}});
    j["doubts"] = doubts;
  } else {
    j["doubts"] = nullptr;
  }
}

// weighting, experiments (--experiment given); in a joint run rows_total and
// rows_not_counted are those of all the experiments, each row named with
// its experiment.
void addExperiments(Json& j, const AnalysisResult& result) {
  j["weighting"] = result.weighting;
  Json experiments = Json::array();
  for (const ExperimentResult& e : result.experiments) {
    // sigma_e is the root of the stored variance: sigma2 = 0.04 gives 0.2. N counts output rows,
    // rows_total both stages.
    experiments.push_back({{"folder", e.folder},
                           {"inputs", digestsJson(e.inputs)},
                           {"current", number(e.current)},
                           {"N", e.N},
                           {"rows_counted", e.rowsCounted},
                           {"rows_total", 2 * e.N},
                           {"sse", number(e.sse)},
                           {"sigma_e", number(std::sqrt(e.sigma2))},
                           {"weight", number(e.weight)},
                           {"share_of_sse", number(e.share)}});
  }
  j["experiments"] = experiments;
  // With fewer than two experiments the counts from addFit stand, and their rows carry no
  // experiment name.
  if (result.experiments.size() < 2) return;
  int total = 0, at = 0;
  Json notCounted = Json::array();
  for (const ExperimentResult& e : result.experiments) {
    // counted holds the experiments end to end, 2 * N flags each, and at is where the current one
    // begins. With N = 3 and then N = 4 the second begins at 6, so index 9 is its i = 3: stage 2,
    // row 2. The size test stops the loop if there are fewer flags than rows.
    for (int i = 0; i < 2 * e.N && at + i < static_cast<int>(result.counted.size()); ++i) {
      if (!result.counted[at + i]) {
        notCounted.push_back({{"experiment", e.folder}, {"stage", i % 2 + 1}, {"row", i / 2 + 1}});
      }
    }
    total += 2 * e.N;
    at += 2 * e.N;
  }
  // Both keys exist since addFit, so only their values change and their place in the document
  // stays.
  j["rows_total"] = total;
  j["rows_not_counted"] = notCounted;
}

// Both keys carry the same numbers because D = exp(-x): a small change dx changes D by the
// fraction -dx. A standard error of 0.05 in x is therefore about 5 % of D.
Json seJson(const std::vector<double>& se) {
  return {{"se_x", numbers(se)}, {"relative_se_D", numbers(se)}};
}

Json designJson(const DesignResult& d) {
  Json candidates = Json::array();
  for (const DesignCandidate& c : d.candidates) {
    // A candidate without standard errors gets one NaN per parameter, written as null, so its
    // arrays are as long as those of the other candidates.
    const std::vector<double> se = c.se.empty() ? std::vector<double>(estimation::kParameters, std::nan("")) : c.se;
    Json one = {{"current", number(c.current)},
                {"output_intervals", Json::array({number(c.intervals[0]), number(c.intervals[1])})},
                {"nout", c.nout},
                {"rows_reached", Json::array({c.rowsReached[0], c.rowsReached[1]})},
                {"status", c.status}};
    // update adds the two standard error keys to the object and keeps those already set.
    one.update(seJson(se));
    one["log_det"] = number(c.logDet);
    // A rank of zero or below is written as null and not as a number.
    one["rank"] = c.rank > 0 ? Json(c.rank) : Json(nullptr);
    candidates.push_back(one);
  }
  // The reference for the candidates, with the same keys for errors and log_det. An empty list
  // stays an empty array here, with no filling up as for a candidate.
  Json today = seJson(d.today);
  today["log_det"] = number(d.todayLogDet);
  return {{"sigma2", number(d.sigma2)},
          {"reference_experiment", d.reference},
          {"today", today},
          {"candidates", candidates}};
}

}  // namespace

// Assembles the document; result.x and the bounds in inputs must hold at least inputs.P entries.
Json reportJson(const AnalysisOptions& options, const AnalysisResult& result,
                const estimation::RunInputs& inputs, const InputDigests& digests) {
  Json j;
  addProvenance(j, options, result, digests);
  addFit(j, result, inputs);
  Json coefficients = Json::array();
  for (int k = 0; k < inputs.P; ++k) coefficients.push_back(coefficientJson(k, result, inputs));
  j["coefficients"] = coefficients;
  addUncertainty(j, result.uncertainty ? &*result.uncertainty : nullptr, inputs.P);
  if (!result.profiles.empty()) {
    Json profiles = Json::array();
    // The fit's sum of squares is passed along as the zero level of each profile's delta_sse.
    for (const lsfit::Profile& p : result.profiles) profiles.push_back(profileJson(p, result.sse));
    j["profiles"] = profiles;
  } else {
    j["profiles"] = nullptr;
  }
  j["multistart"] = result.multistart ? multistartJson(*result.multistart) : Json(nullptr);
  addDoubts(j, result);
  // Here the option decides and not the result: without it the keys are absent and not null, as is
  // "design" when there is no design result.
  if (options.experimentLines) addExperiments(j, result);
  if (result.design) j["design"] = designJson(*result.design);
  return j;
}

// Indents by two spaces and leaves UTF-8 text unescaped. Arguments and folder names can hold bytes
// that are not valid UTF-8; the replace handler writes U+FFFD for them, where the default handler
// would throw and the report would be lost.
std::string reportJsonText(const nlohmann::ordered_json& report) {
  return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace vrfb::analysis
