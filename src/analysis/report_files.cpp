/*
 * Writes the report folder of a run: the JSON report, the table of fit rows and the figures.
 * writeReportFolder creates the folder, turns the result into JSON, simulates once more at the
 * final x and hands that simulation to both fitTable and figureData, so table and figures show the
 * same curve. It stops at the first error message, and files written before it stay. The builders
 * only read the result. Coefficients are held as x and shown as D = exp(-x), so a profile's high
 * end in x becomes its low end in D.
 */
#include "analysis/report_files.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cell/cell_model.h"
#include "cell/run_settings.h"
#include "cell/stage_callbacks.h"
#include "common/onebased.h"
#include "estimation/report.h"
#include "figures/figure_files.h"
#include "io/atomic_file.h"
#include "io/free_format.h"

namespace vrfb::analysis {

namespace {

using Json = nlohmann::ordered_json;

// A number, or null for NaN and infinities (which JSON has not).
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// An empty vector gives an empty array, and a NaN gives a null in its own place, so the positions
// of the other elements do not shift.
Json numbers(const std::vector<double>& v) {
  Json a = Json::array();
  for (double d : v) a.push_back(number(d));
  return a;
}

// Turns an n by n matrix stored by columns into an array of rows: with n = 3, row 0 and column 2
// is element 2 * 3 + 0 = 6. The correlation and covariance matrices sent here are symmetric, so an
// exchange of i and j would not show in their output.
Json matrix(const std::vector<double>& columnMajor, int n) {
  Json rows = Json::array();
  for (int i = 0; i < n; ++i) {
    Json row = Json::array();
    for (int j = 0; j < n; ++j) row.push_back(number(columnMajor[static_cast<std::size_t>(j) * n + i]));
    rows.push_back(row);
  }
  return rows;
}

// With no default label, a compiler that checks switches can name a kind that is left out here.
// The return after the switch serves a value outside the enumeration.
const char* differenceName(lsfit::Difference d) {
  switch (d) {
    case lsfit::Difference::Central: return "central";
    case lsfit::Difference::Forward: return "forward";
    case lsfit::Difference::Backward: return "backward";
    case lsfit::Difference::None: return "none";
  }
  return "none";
}

// Rejected iterations are written too, marked by accepted being false, whereas the trace in
// figureData takes only accepted ones.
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

// An x of 0 gives D = 1 and an x of 10 gives about 4.5e-5. An exponential that overflows is
// written as null.
Json dOf(const std::vector<double>& x) {
  Json a = Json::array();
  for (double v : x) a.push_back(number(std::exp(-v)));
  return a;
}

}  // namespace

std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  // Room for two hex digits and the terminating zero. The format pads with a zero, so byte 10
  // gives 0a and each byte takes two characters.
  char buf[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", digest[i]);
    hex += buf;
  }
  return hex;
}

std::vector<std::pair<std::string, std::string>> inputDigests(
    const estimation::RunDescription& run) {
  std::vector<std::pair<std::string, std::string>> d;
  for (const io::FileBytes& f : run.files) d.emplace_back(f.path, sha256Hex(f.bytes));
  return d;
}

// The keys appear in the order they are assigned, because ordered_json keeps insertion order. An
// optional section that was not computed is written as null instead of being left out, so a reader
// finds the same top-level keys in each report.
Json reportJson(const AnalysisOptions& options, const AnalysisResult& result,
                const estimation::RunInputs& inputs,
                const std::vector<std::pair<std::string, std::string>>& digests) {
  const auto& names = coefficientNames();
  const int P = inputs.P;
  const int N = inputs.N;
  Json j;
  j["version"] = options.version;
  j["method"] = result.method;
  Json args = Json::array();
  for (const std::string& a : options.arguments) args.push_back(a);
  j["options"] = {{"method", result.method},
                  {"uncertainty", options.wantsUncertainty()},
                  {"multistart", options.multistart},
                  {"threads", options.threads},
                  {"arguments", args}};
  Json in = Json::object();
  // The path is the key, so a path listed twice would leave one entry with the later digest.
  for (const auto& [file, digest] : digests) in[file] = digest;
  j["inputs"] = in;

  j["objective"] = number(result.objective);
  j["sse"] = number(result.sse);
  j["sigma2"] = number(result.sigma2);
  j["rows_counted"] = result.rowsCounted;
  j["rows_total"] = 2 * N;
  Json notCounted = Json::array();
  for (int i = 0; i < static_cast<int>(result.counted.size()); ++i) {
    // The flags alternate between the stages: index 4 is stage 1, row 3, and index 5 is stage 2,
    // row 3. fitTable and figureData compute the inverse, 2 * (row - 1) + stage - 1, so a change
    // of this layout has to be made in all three places.
    if (!result.counted[i]) notCounted.push_back({{"stage", i % 2 + 1}, {"row", i / 2 + 1}});
  }
  j["rows_not_counted"] = notCounted;
  j["simulations"] = result.simulations;
  j["wall_time_seconds"] = result.wallSeconds;
  j["iterations"] = result.fit.iterations;
  j["stop"] = {{"reason", lsfit::stopReasonName(result.fit.stop)}, {"text", result.fit.reason}};
  j["trace"] = traceJson(result.fit.trace);

  // A null pointer means no uncertainty was computed; the tests on it below choose between values
  // and JSON nulls.
  const lsfit::Uncertainty* u = result.uncertainty ? &*result.uncertainty : nullptr;
  Json coefficients = Json::array();
  for (int k = 0; k < P; ++k) {
    Json c;
    c["name"] = names[k];
    c["x"] = number(result.x[k]);
    c["D"] = number(std::exp(-result.x[k]));
    c["standard_error_x"] = u ? number(u->linear.standardErrors[k]) : Json(nullptr);
    c["interval_linear_D"] = u ? Json::array({number(u->intervalLowD[k]), number(u->intervalHighD[k])})
                               : Json(nullptr);
    if (!result.profiles.empty()) {
      // Taken by position, while the profiles section further down goes by p.parameter. The two
      // agree only if the list holds one profile per coefficient in coefficient order.
      const lsfit::Profile& p = result.profiles[k];
      // The high end in x is the low end in D.
      c["interval_profile_D"] = Json::array({p.high.x ? number(std::exp(-*p.high.x)) : Json(nullptr),
                                             p.low.x ? number(std::exp(-*p.low.x)) : Json(nullptr)});
    } else {
      c["interval_profile_D"] = nullptr;
    }
    // Without an uncertainty both are false, so at_bound then says that no bound was tested, not
    // that x lies inside its bounds.
    const bool lower = u ? static_cast<bool>(u->atLower[k]) : false;
    const bool upper = u ? static_cast<bool>(u->atUpper[k]) : false;
    c["at_bound"] = lower || upper;
    // If both flags are set, the side is given as lower.
    c["bound_side"] = lower ? Json("lower") : (upper ? Json("upper") : Json(nullptr));
    c["bounds_x"] = Json::array({inputs.XLOW[k], inputs.XUPP[k]});
    coefficients.push_back(c);
  }
  j["coefficients"] = coefficients;

  if (u) {
    j["correlation"] = matrix(u->linear.correlation, P);
    j["covariance_x"] = matrix(u->linear.covariance, P);
    j["singular_values"] = numbers(u->linear.singularValues);
    j["rank"] = u->linear.rank;
    Json vectors = Json::array();
    for (int c = 0; c < P; ++c) {
      std::vector<double> v(P);
      // The outer loop runs over c, so each inner array lists the coefficients k for one c, in the
      // order of the names above.
      for (int k = 0; k < P; ++k) v[k] = u->linear.v(k, c);
      vectors.push_back(numbers(v));
    }
    j["singular_vectors_x"] = vectors;
    j["weakest_direction"] = {{"vector_x", numbers(u->weakest.vector)},
                              {"singular_value", number(u->weakest.singularValue)},
                              {"one_noise_unit_step_x", number(u->weakest.oneUnitStep)},
                              {"text", u->weakest.text}};
    Json cols = Json::array();
    for (const lsfit::JacobianColumn& col : u->jacobian.columns) {
      // The name comes from the column's own parameter number, not from its position in the list.
      cols.push_back({{"name", names[col.parameter]},
                      {"difference", differenceName(col.kind)},
                      {"step_x", number(col.step)}});
    }
    j["jacobian_columns"] = cols;
  } else {
    // These are the keys of the branch above; a key added there needs its null here.
    j["correlation"] = nullptr;
    j["covariance_x"] = nullptr;
    j["singular_values"] = nullptr;
    j["rank"] = nullptr;
    j["singular_vectors_x"] = nullptr;
    j["weakest_direction"] = nullptr;
    j["jacobian_columns"] = nullptr;
  }

  if (!result.profiles.empty()) {
    Json profiles = Json::array();
    // The reference is the fit's own sum, so delta_sse is negative where a profile point went
    // below the fit: 0.9 against 1.0 gives -0.1.
    const double sseHat = result.sse;
    for (const lsfit::Profile& p : result.profiles) {
      Json points = Json::array();
      for (const lsfit::ProfilePoint& pt : p.points) {
        points.push_back({{"x", number(pt.x)},
                          {"D", number(std::exp(-pt.x))},
                          {"sse", number(pt.sse)},
                          {"delta_sse", number(pt.sse - sseHat)},
                          {"delta_sse_over_sigma2", number(pt.q)},
                          {"simulations", pt.evaluations}});
      }
      // The ends stay in x here, low before high, and open_at_bound_x follows the same order. The
      // coefficient's interval_profile_D above has them exchanged.
      profiles.push_back(
          {{"name", names[p.parameter]},
           {"threshold", lsfit::kChiSquare95},
           {"interval_x", Json::array({p.low.x ? number(*p.low.x) : Json(nullptr),
                                       p.high.x ? number(*p.high.x) : Json(nullptr)})},
           {"open_at_bound_x", Json::array({p.low.atBound, p.high.atBound})},
           {"lower_minimum_found", p.lowerMinimum},
           {"simulations", p.evaluations},
           {"points", points}});
    }
    j["profiles"] = profiles;
  } else {
    j["profiles"] = nullptr;
  }

  if (result.multistart) {
    const lsfit::MultistartResult& m = *result.multistart;
    Json table = Json::array();
    // The rank is the position in the table, counted from 1. It is separate from the start number,
    // where 0 is the guess and the others are Sobol points.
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
                       {"minimum", s.minimum}});
    }
    j["multistart"] = {{"K", m.K},
                       {"sequence", "sobol"},
                       {"skip", m.skip},
                       {"distinct_minima", m.distinctMinima},
                       {"table", table}};
  } else {
    j["multistart"] = nullptr;
  }
  return j;
}

// Joins the measured voltages, the simulation's vectors for each stage and the counted flags row
// by row. A stage whose vectors are empty gets zeros, so its residuals equal the measured
// voltages. A vector that is not empty must hold at least N elements, because it is indexed up to
// N - 1.
std::string fitTable(const CellSimulation& simulation, const AnalysisResult& result,
                     const estimation::RunInputs& inputs) {
  std::string out = "stage,row,time,measured_voltage,simulated_voltage,residual,reached,counted\n";
  Mat1<const double> m(inputs.measured, 2);
  // Four numbers of 17 significant digits take at most 24 characters each and four integers at
  // most 11 each, so a line with its separators stays under 160.
  char buf[256];
  for (int s = 0; s < 2; ++s) {
    for (int i = 1; i <= inputs.N; ++i) {
      const double measured = m(s + 1, i);
      const double simulated = simulation.voltage[s].empty() ? 0.0 : simulation.voltage[s][i - 1];
      const double time = simulation.time[s].empty() ? 0.0 : simulation.time[s][i - 1];
      // With s = 1 and i = 3 the flag is at 2 * 2 + 1 = 5. Where the result holds no flag for a
      // row, the row is written as not counted.
      const std::size_t k = static_cast<std::size_t>(2 * (i - 1) + s);
      const int counted = k < result.counted.size() ? result.counted[k] : 0;
      std::snprintf(buf, sizeof buf, "%d,%d,%.17g,%.17g,%.17g,%.17g,%d,%d\n", s + 1, i, time,
                    measured, simulated, measured - simulated,
                    i <= simulation.reached[s] ? 1 : 0, counted);
      out += buf;
    }
  }
  return out;
}

// Fills the summary, stages, profiles, starts, trace, correlation and provenance in turn, each
// from the result or the simulation and not from a part filled before. The warnings are the
// exception in that their order follows the code: bounds, rank, weakest direction, then profiles
// that went lower.
figures::FitReportData figureData(const CellSimulation& simulation, const AnalysisOptions& options,
                                  const AnalysisResult& result, const estimation::RunInputs& inputs,
                                  const std::vector<std::pair<std::string, std::string>>& digests) {
  namespace fg = figures;
  const auto& names = coefficientNames();
  const int P = inputs.P;
  const lsfit::Uncertainty* u = result.uncertainty ? &*result.uncertainty : nullptr;
  auto label = [&](int k) { return "D(" + names[k] + ")"; };
  auto present = [](double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; };
  fg::FitReportData d;

  fg::Summary& s = d.summary;
  s.method = result.method;
  s.objective = result.objective;
  s.sigma2 = present(result.sigma2);
  s.rowsCounted = result.rowsCounted;
  s.simulations = static_cast<int>(result.simulations);
  s.stopReason = result.fit.reason;
  for (int k = 0; k < P; ++k) {
    fg::CoefficientSummary c;
    c.name = label(k);
    c.D = std::exp(-result.x[k]);
    // Without an uncertainty the standard error and linear interval stay unset, and no warning
    // about a bound is given.
    if (u) {
      c.standardErrorX = present(u->linear.standardErrors[k]);
      c.linear = fg::Interval{present(u->intervalLowD[k]), present(u->intervalHighD[k])};
      c.atBound = u->atLower[k] || u->atUpper[k];
      if (c.atBound) {
        s.warnings.push_back(c.name + " is at the " + (u->atLower[k] ? "lower" : "upper") +
                             " bound of its x in \"bounds.txt\"");
      }
    }
    if (!result.profiles.empty()) {
      const lsfit::Profile& p = result.profiles[k];
      // A high end at x = 12 becomes the low end D = 6.1e-6. An end that was not found, or whose
      // exponential is not finite, stays absent.
      c.profile = fg::Interval{p.high.x ? present(std::exp(-*p.high.x)) : std::nullopt,
                               p.low.x ? present(std::exp(-*p.low.x)) : std::nullopt};
    }
    s.coefficients.push_back(c);
  }
  if (u) {
    // Below full rank, some combination of the coefficients leaves the linearized residuals
    // unchanged. With P = 4 and rank 3 the text ends in (rank 3 of 4).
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

  const double cutoff[2] = {cell::kChargeCutoff, cell::kDischargeCutoff};
  Mat1<const double> m(inputs.measured, 2);
  for (int st = 0; st < 2; ++st) {
    fg::StageFit stage;
    stage.name = st == 0 ? "Stage 1: charge" : "Stage 2: discharge";
    stage.cutoffVoltage = cutoff[st];
    for (int i = 1; i <= inputs.N; ++i) {
      fg::FitRow row;
      row.time = simulation.time[st].empty() ? 0.0 : simulation.time[st][i - 1];
      const double measured = m(st + 1, i);
      const double simulated = simulation.voltage[st].empty() ? 0.0 : simulation.voltage[st][i - 1];
      // A measured 0 means no measurement and leaves the field unset. The residual is still
      // computed, so such a row carries the simulated voltage with its sign changed.
      if (measured != 0.0) row.measured = measured;
      // Both numbers count from 1: with 30 rows reached, row 30 gets its simulated voltage and row
      // 31 does not.
      if (i <= simulation.reached[st]) row.simulated = simulated;
      row.residual = measured - simulated;
      const std::size_t k = static_cast<std::size_t>(2 * (i - 1) + st);
      // The range test has to come first, as it keeps the index inside a flag vector that is short
      // or empty.
      row.counted = k < result.counted.size() && result.counted[k] != 0;
      stage.rows.push_back(row);
    }
    d.stages.push_back(stage);
  }

  for (const lsfit::Profile& p : result.profiles) {
    fg::Profile f;
    f.coefficient = label(p.parameter);
    // The grid in increasing D: decreasing x.
    for (auto it = p.points.rbegin(); it != p.points.rend(); ++it) {
      // Skipped before either list grows, so D and deltaSse stay paired element by element.
      if (!std::isfinite(it->q)) continue;
      f.D.push_back(std::exp(-it->x));
      f.deltaSse.push_back(it->q);
    }
    f.threshold = lsfit::kChiSquare95;
    f.interval = fg::Interval{p.high.x ? present(std::exp(-*p.high.x)) : std::nullopt,
                              p.low.x ? present(std::exp(-*p.low.x)) : std::nullopt};
    f.estimate = std::exp(-result.x[p.parameter]);
    f.reachesLowerBound = p.high.atBound;  // the upper bound of x is the lower end of D
    f.reachesUpperBound = p.low.atBound;
    d.profiles.push_back(f);
  }

  if (result.multistart) {
    for (const lsfit::StartResult& st : result.multistart->table) {
      fg::StartResult r;
      r.start = st.start;
      r.objective = st.fit.objective;
      for (double x : st.fit.x) r.D.push_back(std::exp(-x));
      r.simulations = st.fit.evaluations;
      r.stopReason = lsfit::stopReasonName(st.fit.stop);
      // Minima count from 1 and groups from 0, so minimum 1 is group 0. A start whose minimum is 0
      // goes into the group kFailedStart.
      r.group = st.minimum > 0 ? st.minimum - 1 : fg::kFailedStart;
      d.multistart.push_back(r);
    }
  }
  for (const lsfit::IterationRecord& r : result.fit.trace) {
    // The finite test keeps NaN and infinity out of the plotted values, so this trace can be
    // shorter than the one in the JSON report.
    if (r.accepted && std::isfinite(r.objective)) d.trace.push_back(r.objective);
  }
  if (u) {
    bool finite = true;
    // The whole matrix is checked before a row is copied, so d.correlation is either complete or
    // empty.
    for (double c : u->linear.correlation) finite = finite && std::isfinite(c);
    if (finite) {
      for (int i = 0; i < P; ++i) {
        std::vector<double> row;
        for (int j = 0; j < P; ++j) row.push_back(u->linear.correlation[static_cast<std::size_t>(j) * P + i]);
        d.correlation.push_back(row);
      }
    }
  }
  d.provenance.version = options.version;
  for (const std::string& a : options.arguments) {
    // The separator is added only once there is text before it, so the line does not begin with a
    // space.
    d.provenance.options += (d.provenance.options.empty() ? "" : " ") + a;
  }
  d.provenance.inputs = digests;
  d.provenance.timings = {{"fit", result.fitSeconds},
                          {"uncertainty and profiles", result.uncertaintySeconds}};
  return d;
}

std::optional<std::string> makeReportFolder(const std::string& dir) {
  std::error_code ec;
  // Creates missing parents as well, and a folder that already exists is no error. With the
  // error_code argument a failure of the file system is reported in ec instead of thrown.
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot create the report folder \"" + io::escaped(dir) + "\" (" + ec.message() + ")";
  return std::nullopt;
}

std::optional<std::string> writeReportFolder(
    const std::string& dir, const AnalysisOptions& options, const AnalysisResult& result,
    const estimation::RunDescription& run,
    const std::vector<std::pair<std::string, std::string>>& digests) {
  if (auto m = makeReportFolder(dir)) return m;
  const std::filesystem::path folder(dir);
  const estimation::RunInputs& inputs = run.inputs;
  const std::string json = reportJson(options, result, inputs, digests).dump(2) + "\n";
  // The JSON needs no simulation, so it is on disk before the one below starts and remains if a
  // later step fails.
  if (auto m = io::writeFileAtomically((folder / kReportJson).string(), json)) return m;
  CellResiduals model(run);
  // This simulation comes after the JSON was built from a constant result, so it is not part of
  // the number of simulations reported there.
  const CellSimulation sim = model.simulate(result.x.data());
  if (auto m = io::writeFileAtomically((folder / kFitTable).string(),
                                       fitTable(sim, result, inputs))) {
    return m;
  }
  return figures::writeFigures(folder, figureData(sim, options, result, inputs, digests));
}

}  // namespace vrfb::analysis
