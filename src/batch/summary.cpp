/*
 * Turns the rows of a Summary into CSV, JSON and an HTML page, and writes them with the trend
 * figure into one folder. The formats share two rules: the figures of a set whose record is not ok
 * are left blank or null, and so are numbers that are not finite. The uncertainty columns follow
 * the batch's options, not the single record, so that the rows of a table have the same shape.
 * writeSummary() runs the steps in order, since the page embeds the SVG text that writing
 * trend.svg hands back.
 */
#include "batch/summary.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "analysis/analysis_run.h"
#include "batch/trend_figure.h"
#include "io/atomic_file.h"
#include "io/text_format.h"
#include "plot/figure_file.h"
#include "plot/shown_text.h"
#include "plot/svg.h"

namespace vrfb::batch {

using nlohmann::json;

namespace {

constexpr double kPngScale = 2.0;

const std::vector<std::string>& names() { return analysis::coefficientNames(); }

// An empty field stands for a value that is not finite, so that no "nan" or "inf" reaches the CSV.
std::string real(double v) {
  if (!std::isfinite(v)) return "";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

// A CSV field: quoted when it holds a separator or a quote.
std::string field(const std::string& text) {
  // The quoting test looks at the shown form of the text, since that is what lands in the file.
  const std::string shown = plot::shownText(text);
  if (shown.find_first_of(",\"") == std::string::npos) return shown;
  std::string quoted = "\"";
  for (char c : shown) {
    quoted += c;
    // A quote inside a quoted field is doubled: a "b" becomes "a ""b""".
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// The order here has to match csvFields() column by column, as nothing ties a value to its heading
// but its position. With the five coefficients there are 3 + 5 + 3 = 11 columns, and with the
// uncertainty 5 + 10 more, 26 in all.
std::vector<std::string> csvColumns(bool withUncertainty) {
  std::vector<std::string> c = {"set", "status", "objective"};
  for (const std::string& n : names()) c.push_back("D_" + n);
  if (withUncertainty) {
    for (const std::string& n : names()) c.push_back("rse_" + n);
    for (const std::string& n : names()) {
      c.push_back("profile_low_" + n);
      c.push_back("profile_high_" + n);
    }
  }
  for (const char* n : {"simulations", "seconds", "message"}) c.push_back(n);
  return c;
}

std::vector<std::string> csvFields(const SummaryRow& row, bool withUncertainty) {
  const SetRecord& r = row.record;
  std::vector<std::string> f = {field(r.set), statusName(row.status)};
  // The record of a failed set holds zeros by default; blanking them keeps a 0 from being read as
  // a fitted value.
  const auto figure = [&](double v) { return r.ok ? real(v) : std::string(); };
  f.push_back(figure(r.objective));
  for (int k = 0; k < kCoefficients; ++k) f.push_back(figure(r.D[k]));
  if (withUncertainty) {
    for (int k = 0; k < kCoefficients; ++k) f.push_back(figure(r.relativeError[k]));
    for (int k = 0; k < kCoefficients; ++k) {
      f.push_back(figure(r.profileLow[k]));
      f.push_back(figure(r.profileHigh[k]));
    }
  }
  f.push_back(r.ok ? std::to_string(r.simulations) : "");
  // Not tied to r.ok, unlike the figures: a failed set shows its time too.
  f.push_back(std::isfinite(r.seconds) ? io::format("%.6f", r.seconds) : "");
  f.push_back(field(r.message));
  return f;
}

std::string joined(const std::vector<std::string>& fields) {
  std::string line;
  // Empty fields keep their commas, so a blank figure does not shift the ones after it: "a", "",
  // "b" gives a,,b.
  for (std::size_t k = 0; k < fields.size(); ++k) line += (k > 0 ? "," : "") + fields[k];
  return line + "\n";
}

json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Each name stays in the object, with null as its value when the set failed, so a reader finds the
// same keys in every set.
json perCoefficient(const double* v, bool ok) {
  json o = json::object();
  for (int k = 0; k < kCoefficients; ++k) o[names()[k]] = ok ? number(v[k]) : json(nullptr);
  return o;
}

json setJson(const SummaryRow& row, bool withUncertainty) {
  const SetRecord& r = row.record;
  json inputs = json::object();
  // A json object keeps its keys sorted, so the order of the digests in the record is lost here; a
  // name that came twice would keep its last digest.
  for (const auto& [file, sha] : r.inputs) inputs[file] = sha;
  json j = {{"set", r.set},
            {"status", statusName(row.status)},
            {"outcome", r.ok ? "ok" : "failed"},
            {"objective", r.ok ? number(r.objective) : json(nullptr)},
            {"D", perCoefficient(r.D, r.ok)},
            {"simulations", r.ok ? json(r.simulations) : json(nullptr)},
            {"seconds", number(r.seconds)},
            {"message", r.ok ? json(nullptr) : json(r.message)},
            {"exit_status", r.status},
            {"inputs", inputs},
            {"notes", r.notes}};
  if (withUncertainty) {
    j["relative_standard_error_D"] = perCoefficient(r.relativeError, r.ok);
    json intervals = json::object();
    for (int k = 0; k < kCoefficients; ++k) {
      // An open end is null inside the pair, [null, 2e-12] for example, while a failed set has
      // null in place of the whole pair.
      intervals[names()[k]] = r.ok ? json::array({number(r.profileLow[k]), number(r.profileHigh[k])})
                                   : json(nullptr);
    }
    j["interval_profile_D"] = intervals;
  }
  return j;
}

// Counts by the record's outcome, not by the row's status: an up-to-date set counts as fitted or
// failed according to what its record says, so the two counts add up to the number of rows.
int countOf(const Summary& s, bool ok) {
  int n = 0;
  for (const SummaryRow& r : s.rows) n += r.record.ok == ok;
  return n;
}

std::string html(const std::string& t) { return plot::escapeXml(t); }

std::string tableRow(const SummaryRow& row, int number, bool withUncertainty) {
  const SetRecord& r = row.record;
  std::string line = std::string("<tr") + (r.ok ? "" : " class=\"failed\"") + "><td class=\"num\">" +
                     std::to_string(number) + "</td><td>" + html(r.set) + "</td><td>" +
                     statusName(row.status) + "</td>";
  const auto num = [&](double v) {
    char buffer[40];
    // Four significant digits are for reading, 1.23456e-07 shows as 1.235e-07; the CSV has the
    // full values.
    std::snprintf(buffer, sizeof buffer, "%.4g", v);
    return "<td class=\"num\">" + std::string(r.ok && std::isfinite(v) ? buffer : "") + "</td>";
  };
  line += num(r.objective);
  for (int k = 0; k < kCoefficients; ++k) line += num(r.D[k]);
  // The table shows the relative errors alone; the profile intervals are in the figure, the CSV
  // and the JSON. The headings in page() have to change together with these cells.
  if (withUncertainty) {
    for (int k = 0; k < kCoefficients; ++k) line += num(r.relativeError[k]);
  }
  line += "<td class=\"num\">" + (r.ok ? std::to_string(r.simulations) : std::string()) + "</td>";
  line += "<td>" + html(r.message) + "</td></tr>\n";
  return line;
}

// trendSvg goes in as markup, without html(), so it must be SVG ready to stand inside a page.
// Names, messages and options pass through html() first.
std::string page(const Summary& s, const std::string& trendSvg) {
  const bool u = s.options.uncertainty;
  std::string p =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>vrfbfit batch</title>\n<style>\n"
      "body { font-family: \"DejaVu Sans\", sans-serif; font-size: 14px; margin: 20px 24px; color: #1d1d1f; }\n"
      "table { border-collapse: collapse; } th, td { padding: 3px 8px; border-bottom: 1px solid #e3e5ea; }\n"
      "th { background: #eef0f4; text-align: left; } td.num { text-align: right; white-space: nowrap; }\n"
      "tr.failed td { background: #fff0f0; }\n</style>\n</head>\n<body>\n";
  p += "<h1>Batch of " + std::to_string(s.rows.size()) + " data sets</h1>\n";
  p += "<p>vrfbfit " + html(s.version) + ", method " + html(s.options.method) + "; " +
       std::to_string(countOf(s, true)) + " fitted, " + std::to_string(countOf(s, false)) +
       " failed.</p>\n";
  p += "<figure>" + trendSvg + "<figcaption>Each coefficient against the set, in the order of the "
       "table" + std::string(u ? ", with its 95 % profile interval" : "") +
       "; failed sets marked.</figcaption></figure>\n";
  p += "<table>\n<tr><th>#</th><th>set</th><th>status</th><th>objective</th>";
  for (const std::string& n : names()) p += "<th>D(" + html(n) + ")</th>";
  if (u) {
    for (const std::string& n : names()) p += "<th>rse D(" + html(n) + ")</th>";
  }
  p += "<th>simulations</th><th>message</th></tr>\n";
  // Numbered from 1, like the positions on the set axis of the trend figure, so that a point can
  // be looked up in the table.
  for (std::size_t i = 0; i < s.rows.size(); ++i) p += tableRow(s.rows[i], static_cast<int>(i) + 1, u);
  p += "</table>\n</body>\n</html>\n";
  return p;
}

}  // namespace

const char* statusName(SetStatus s) {
  switch (s) {
    case SetStatus::Ok: return "ok";
    case SetStatus::Failed: return "failed";
    case SetStatus::UpToDate: return "up-to-date";
  }
  return "";
}

const std::vector<std::string>& summaryFiles() {
  // Built once and kept, so the returned reference stays valid. writeSummary() spells the same
  // names out itself: a change to one needs the other.
  static const std::vector<std::string> files = {"batch.csv", "batch.json", "trend.svg",
                                                 "trend.png", "batch.html"};
  return files;
}

std::string summaryCsv(const Summary& s) {
  std::string text = joined(csvColumns(s.options.uncertainty));
  for (const SummaryRow& row : s.rows) text += joined(csvFields(row, s.options.uncertainty));
  return text;
}

std::string summaryJson(const Summary& s) {
  json sets = json::array();
  for (const SummaryRow& row : s.rows) sets.push_back(setJson(row, s.options.uncertainty));
  json j = {{"version", s.version},
            {"options",
             {{"method", s.options.method},
              {"uncertainty", s.options.uncertainty},
              {"multistart", s.options.multistart},
              {"jacobian", s.options.jacobian.empty() ? json(nullptr) : json(s.options.jacobian)},
              {"report", s.options.report.empty() ? json(nullptr) : json(s.options.report)},
              {"threads", s.threads},
              {"processes", s.processes},
              {"arguments", s.arguments}}},
            {"sets_fitted", countOf(s, true)},
            {"sets_failed", countOf(s, false)},
            {"sets", sets}};
  // With the replace handler, bytes that are not valid UTF-8, as a folder name or an argument can
  // hold, become U+FFFD; the default handler would throw and the summary would be lost.
  return j.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<std::string> writeSummary(const std::string& dir, const Summary& s) {
  const std::string base = dir + "/";
  // The first failure ends the writing: files before it are already new, those after it are left
  // as an earlier run made them, if there was one.
  if (auto m = io::writeFileAtomically(base + "batch.csv", summaryCsv(s))) return m;
  if (auto m = io::writeFileAtomically(base + "batch.json", summaryJson(s))) return m;
  const plot::Figure figure = trendFigure(s);
  std::string svg;
  if (auto m = plot::writeFigure(figure, base + "trend.svg", plot::Format::Svg, 1.0, svg)) return m;
  if (auto m = plot::writeFigure(figure, base + "trend.png", plot::Format::Png, kPngScale)) return m;
  const std::string inline_ = plot::svgForHtml(svg, "trend-", "The coefficients against the set");
  return io::writeFileAtomically(base + "batch.html", page(s, inline_));
}

}  // namespace vrfb::batch
