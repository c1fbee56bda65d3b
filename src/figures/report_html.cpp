#include "figures/report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "figures/figures.h"
#include "io/text_format.h"
#include "io/value_checks.h"
#include "plot/layout.h"
#include "plot/render.h"
#include "plot/scale.h"
#include "plot/svg.h"

namespace vrfb::figures {

namespace {

using plot::escapeXml;

// The page's look. Kept apart from the figures' own colours: the plot
// areas' tint (#f8f9fc) is used nowhere on the page itself.
constexpr const char* kStyle = R"(
body { margin: 0; background: #ffffff; color: #1d1d1f;
       font-family: "DejaVu Sans", sans-serif; font-size: 15px; line-height: 1.45; }
main { max-width: 1080px; margin: 0 auto; padding: 20px 24px 48px; }
h1 { font-size: 26px; margin: 8px 0 4px; }
h2 { font-size: 20px; margin: 32px 0 10px; padding-bottom: 4px; border-bottom: 2px solid #d9dce3; }
h3 { font-size: 16px; margin: 18px 0 6px; }
p.lead { margin: 0 0 12px; color: #4a4a52; }
p.absent { color: #6b6b73; font-style: italic; }
div.table { overflow-x: auto; max-width: 100%; }
table { border-collapse: collapse; margin: 6px 0 12px; }
table.starts { font-size: 13px; }
th, td { padding: 4px 10px; border-bottom: 1px solid #e3e5ea; text-align: left; vertical-align: top; }
th { background: #eef0f4; font-weight: 600; }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: 3px 18px; margin: 10px 0; }
dl.facts dt { color: #4a4a52; }
dl.facts dd { margin: 0; font-variant-numeric: tabular-nums; }
.warnings { border-left: 5px solid #c2410c; background: #fff4ec; padding: 8px 14px; margin: 10px 0 14px; }
.warnings ul { margin: 4px 0; padding-left: 20px; }
.ok { border-left: 5px solid #15803d; background: #eefaf1; padding: 8px 14px; margin: 10px 0 14px; }
figure { margin: 14px 0 26px; }
figcaption { color: #3d3d45; margin-top: 4px; max-width: 900px; }
table.correlation td.num { min-width: 64px; text-align: center; }
span.swatch { display: inline-block; width: 12px; height: 12px; border-radius: 6px;
              vertical-align: -1px; margin-right: 6px; }
code { font-family: "DejaVu Sans Mono", monospace; font-size: 13px; word-break: break-all; }
)";

std::string text(const std::string& s) { return escapeXml(s); }

std::string cell(const std::string& content, bool numeric = false) {
  return numeric ? "<td class=\"num\">" + content + "</td>" : "<td>" + content + "</td>";
}

std::string header(std::initializer_list<std::string> names) {
  std::string row = "<tr>";
  for (const std::string& n : names) row += "<th>" + text(n) + "</th>";
  return row + "</tr>\n";
}

std::string interval(const std::optional<Interval>& i) {
  if (!i) return "—";
  const std::string lo = i->low ? formatValue(*i->low, 3) : "open";
  const std::string hi = i->high ? formatValue(*i->high, 3) : "open";
  return lo + " – " + hi;
}

std::string hexColor(const plot::Color& c) {
  return io::format("#%02x%02x%02x", static_cast<int>(std::lround(c.r * 255)),
                    static_cast<int>(std::lround(c.g * 255)), static_cast<int>(std::lround(c.b * 255)));
}

// Correlations: blue for negative, red for positive, the stronger the
// deeper; white near zero.
std::string correlationStyle(double c) {
  if (!std::isfinite(c)) return "background:#dddddd";
  const double t = std::clamp(std::fabs(c), 0.0, 1.0);
  const double end[3] = {c < 0 ? 33.0 : 178.0, c < 0 ? 102.0 : 24.0, c < 0 ? 172.0 : 43.0};
  return io::format("background:#%02x%02x%02x;color:%s",
                    static_cast<int>(std::lround(255 + (end[0] - 255) * t)),
                    static_cast<int>(std::lround(255 + (end[1] - 255) * t)),
                    static_cast<int>(std::lround(255 + (end[2] - 255) * t)),
                    t > 0.6 ? "#ffffff" : "#1d1d1f");
}

std::string coefficientName(const FitReportData& data, std::size_t k) {
  if (k < data.summary.coefficients.size()) return data.summary.coefficients[k].name;
  return "x" + std::to_string(k + 1);
}

std::string summarySection(const FitReportData& data) {
  const Summary& s = data.summary;
  std::string h = "<section id=\"summary\">\n<h2>Summary</h2>\n";
  if (s.warnings.empty()) {
    h += "<div class=\"ok\">No warnings.</div>\n";
  } else {
    h += "<div class=\"warnings\"><strong>Warnings</strong>\n<ul>\n";
    for (const std::string& w : s.warnings) h += "<li>" + text(w) + "</li>\n";
    h += "</ul></div>\n";
  }
  h += "<div class=\"table\"><table class=\"coefficients\">\n";
  h += header({"coefficient", "D", "relative standard error", "95 % interval (linear)",
               "95 % interval (profile)", "at a bound"});
  for (const CoefficientSummary& c : s.coefficients) {
    h += "<tr>" + cell(text(c.name)) + cell(formatValue(c.D, 4), true) +
         cell(c.standardErrorX ? formatValue(*c.standardErrorX * 100, 3) + " %" : "—", true) +
         cell(interval(c.linear), true) + cell(interval(c.profile), true) +
         cell(c.atBound ? "<strong>yes</strong>" : "no") + "</tr>\n";
  }
  h += "</table></div>\n<dl class=\"facts\">\n";
  auto fact = [&h](const std::string& name, const std::string& value) {
    h += "<dt>" + text(name) + "</dt><dd>" + value + "</dd>\n";
  };
  if (!s.method.empty()) fact("method", text(s.method));
  fact("objective", formatValue(s.objective, 6));
  if (s.sigma2) {
    fact("σ² (noise variance)", formatValue(*s.sigma2, 4) + " V²");
    if (*s.sigma2 >= 0) fact("σ", formatValue(std::sqrt(*s.sigma2) * 1e3, 3) + " mV");
  }
  if (s.rowsCounted) fact("rows counted", std::to_string(*s.rowsCounted));
  if (s.simulations) fact("simulations", std::to_string(*s.simulations));
  if (!s.stopReason.empty()) fact("stop reason", text(s.stopReason));
  h += "</dl>\n</section>\n";
  return h;
}

constexpr const char* kSingleStart = "This run had a single start.";

// "N starts" / "1 start".
std::string starts(std::size_t n) { return std::to_string(n) + (n == 1 ? " start" : " starts"); }

// What became of the starts: how many, how many distinct minima they
// found, how many found none.
std::string startsOutcome(const std::vector<StartResult>& sorted) {
  int groups = 0;
  std::size_t failed = 0;
  for (const StartResult& r : sorted) {
    if (reachedMinimum(r)) {
      groups = std::max(groups, r.group + 1);
    } else {
      ++failed;
    }
  }
  if (failed == sorted.size()) {
    return sorted.size() == 1 ? "The one start did not reach a minimum."
                              : "None of the " + starts(sorted.size()) + " reached a minimum.";
  }
  std::string outcome = starts(sorted.size()) + ", " + std::to_string(groups) +
                        (groups == 1 ? " distinct minimum" : " distinct minima");
  if (failed > 0) outcome += "; " + starts(failed) + " reached no minimum";
  return outcome + ".";
}

std::string figureBlock(const std::string& id, const DrawnFigure* figure,
                        const std::string& heading, const std::string& caption,
                        const std::string& absent) {
  std::string h = "<h3>" + text(heading) + "</h3>\n";
  if (!figure) return h + "<p class=\"absent\">" + text(absent) + "</p>\n";
  if (figure->error) {
    return h + "<p class=\"absent\">" + text("The figure could not be drawn (" + *figure->error + ").") +
           "</p>\n";
  }
  h += "<figure id=\"figure-" + id + "\" data-panel-rows=\"" +
       std::to_string(plot::panelRows(figure->figure)) + "\">\n";
  h += plot::svgForHtml(figure->svg, id + "-", heading);
  h += "<figcaption>" + text(caption) + "</figcaption>\n</figure>\n";
  return h;
}

const DrawnFigure* drawnOrNull(const std::optional<DrawnFigure>& figure) {
  return figure ? &*figure : nullptr;
}

// What stands in the place of the multi-start figure when there is none.
std::string noMultistartFigure(const FitReportData& data) {
  if (data.multistart.empty()) return kSingleStart;
  return startsOutcome(startsByObjective(data));
}

std::string figuresSection(const FitReportData& data, const PageFigures& figures) {
  std::string h = "<section id=\"figures\">\n<h2>Figures</h2>\n";
  h += figureBlock("fit", &figures.fit, "Measured and simulated voltages",
                   data.experiments.size() >= 2
                       ? "One row per experiment: each stage against its own clock, measured "
                         "voltages (points; hollow where a row does not count), the simulated "
                         "voltage (line) and the cut-off voltage (dashed); on the right both "
                         "stages' residuals (measured − simulated) in mV, on one scale for all "
                         "the experiments; dotted lines at ±σ of the experiment."
                       : "Each stage against its own clock: measured voltages (points; hollow "
                         "where a row does not count), the simulated voltage (line) and the "
                         "cut-off voltage (dashed). Below, the residuals (measured − simulated) "
                         "in mV on one scale for both stages; dotted lines at ±σ.",
                   "");
  h += figureBlock("profiles", drawnOrNull(figures.profiles), "Profiles",
                   "Each coefficient held on a grid of values while the others are re-fitted: the "
                   "increase of the sum of squares in units of σ². Where the curve stays below "
                   "the dashed 95 % threshold lies the 95 % interval (shaded); the vertical line "
                   "is the estimate; \"open\" marks an interval that reaches a bound.",
                   "Profiles were not computed for this run.");
  h += figureBlock("multistart", drawnOrNull(figures.multistart), "Multi-start",
                   "The final objective of every start that reached a minimum, sorted: starts "
                   "that ended in the same minimum (objectives within a noise unit of each other "
                   "and coefficients within two standard errors) share a colour. A second level "
                   "of points means a second basin.",
                   noMultistartFigure(data));
  h += figureBlock("trace", drawnOrNull(figures.trace), "Convergence",
                   "The objective after each iteration of the method, on a log axis.",
                   "No iteration trace was recorded for this run.");
  return h + "</section>\n";
}

std::string correlationSection(const FitReportData& data) {
  std::string h = "<section id=\"correlation\">\n<h2>Correlation of the coefficients</h2>\n";
  const auto& m = data.correlation;
  if (m.empty()) return h + "<p class=\"absent\">No correlation matrix was computed.</p>\n</section>\n";
  h += "<div class=\"table\"><table class=\"correlation\">\n<tr><th></th>";
  for (std::size_t j = 0; j < m.size(); ++j) h += "<th>" + text(coefficientName(data, j)) + "</th>";
  h += "</tr>\n";
  for (std::size_t i = 0; i < m.size(); ++i) {
    h += "<tr><th>" + text(coefficientName(data, i)) + "</th>";
    for (std::size_t j = 0; j < m[i].size(); ++j) {
      h += "<td class=\"num\" style=\"" + correlationStyle(m[i][j]) + "\">" +
           (std::isfinite(m[i][j]) ? plot::formatFixed(m[i][j], 2) : std::string("—")) + "</td>";
    }
    h += "</tr>\n";
  }
  return h + "</table></div>\n</section>\n";
}

// The minimum's cell of a start: its colour and number, "—" for a fit that
// ended in no counted minimum, "failed" for a failed one.
std::string minimumCell(const StartResult& r) {
  if (reachedMinimum(r)) {
    return "<span class=\"swatch\" style=\"background:" + hexColor(groupColor(r.group)) +
           "\"></span>" + std::to_string(r.group + 1);
  }
  return endedWithObjective(r) ? "—" : "failed";
}

// One row of the table of starts; a failed start shows "failed" for its
// objective and its minimum.
std::string startRow(std::size_t rank, const StartResult& r, std::size_t width) {
  const bool ended = endedWithObjective(r);
  std::string h = "<tr>" + cell(std::to_string(rank), true) + cell(std::to_string(r.start), true) +
                  cell(r.replacements > 0 ? std::to_string(r.replacements) : "—", true) +
                  cell(ended ? formatValue(r.objective, 6) : "failed", true);
  for (std::size_t k = 0; k < width; ++k) {
    const bool shown = k < r.D.size() && std::isfinite(r.D[k]);
    h += cell(shown ? formatValue(r.D[k], 3) : "—", true);
  }
  h += cell(std::to_string(r.simulations), true) + cell(text(r.stopReason)) + cell(minimumCell(r));
  return h + "</tr>\n";
}

std::string multistartSection(const FitReportData& data) {
  std::string h = "<section id=\"multistart\">\n<h2>Multi-start</h2>\n";
  if (data.multistart.empty()) return h + "<p class=\"absent\">" + kSingleStart + "</p>\n</section>\n";
  const std::vector<StartResult> sorted = startsByObjective(data);
  h += "<p>" + text(startsOutcome(sorted)) + "</p>\n";
  h += "<div class=\"table\"><table class=\"starts\">\n<tr><th>rank</th><th>start</th><th>replaced</th><th>objective</th>";
  std::size_t width = 0;
  for (const StartResult& r : sorted) width = std::max(width, r.D.size());
  for (std::size_t k = 0; k < width; ++k) h += "<th>" + text(coefficientName(data, k)) + "</th>";
  h += "<th>simulations</th><th>stop reason</th><th>minimum</th></tr>\n";
  for (std::size_t i = 0; i < sorted.size(); ++i) h += startRow(i + 1, sorted[i], width);
  return h + "</table></div>\n</section>\n";
}

std::string optionalNumber(const std::optional<double>& v, int digits, double scale = 1) {
  return v && std::isfinite(*v) ? formatValue(*v * scale, digits) : "—";
}

// The experiments of the run (--experiment): one line each.
std::string experimentsSection(const FitReportData& data) {
  std::string h = "<section id=\"experiments\">\n<h2>Experiments</h2>\n";
  h += "<div class=\"table\"><table class=\"experiments\">\n";
  h += header({"experiment", "current (A)", "rows counted", "SSE (V²)", "share of the SSE",
               "σ (mV)", "weight"});
  for (const ExperimentFit& e : data.experiments) {
    h += "<tr>" + cell(text(e.name)) + cell(text(io::shortestText(e.current)), true) +
         cell(std::to_string(e.rowsCounted) + " of " + std::to_string(e.rows), true) +
         cell(optionalNumber(e.sse, 4), true) +
         cell(e.share && std::isfinite(*e.share) ? formatValue(*e.share * 100, 3) + " %" : "—", true) +
         cell(optionalNumber(e.sigma, 3, 1e3), true) + cell(formatValue(e.weight, 4), true) +
         "</tr>\n";
  }
  return h + "</table></div>\n</section>\n";
}

// The relative standard errors of a row of the design table, then the worst.
std::string designCells(const std::vector<double>& se) {
  std::string h;
  double worst = 0;
  for (double v : se) {
    h += cell(std::isfinite(v) ? formatValue(v * 100, 3) + " %" : "—", true);
    worst = std::isfinite(v) ? std::max(worst, v) : v;
  }
  return h + cell(std::isfinite(worst) ? formatValue(worst * 100, 3) + " %" : "—", true);
}

// Why a candidate has no prediction, in words.
std::string candidateStatus(const std::string& status) {
  if (status == "simulation-failed") return "the simulation fails at the fit";
  if (status == "too-few-rows") return "its stages reach too few rows at the fit";
  return status;
}

// Which experiment next (--design-currents): the table, ranked, and its figure.
std::string designSection(const FitReportData& data, const PageFigures& figures) {
  const Design& d = *data.design;
  std::string h = "<section id=\"design\">\n<h2>Which experiment next</h2>\n";
  h += "<p>" +
       text("The relative standard error of each D predicted if one more experiment were "
            "added: the experiment \"" + d.reference + "\" at each candidate current, its "
            "output intervals scaled by the ratio of the currents, simulated at the fit. Ranked "
            "by ln det JᵀJ (the information of all the experiments together; larger is better).") +
       "</p>\n";
  h += "<div class=\"table\"><table class=\"design\">\n<tr><th>rank</th><th>current (A)</th>";
  for (std::size_t k = 0; k < d.today.size(); ++k) h += "<th>" + text(coefficientName(data, k)) + "</th>";
  h += "<th>worst</th><th>ln det JᵀJ</th></tr>\n";
  h += "<tr>" + cell("") + cell("today") + designCells(d.today) +
       cell(optionalNumber(d.todayLogDet, 5), true) + "</tr>\n";
  for (const DesignCandidate& c : d.candidates) {
    h += "<tr>" + cell(c.rank > 0 ? std::to_string(c.rank) : "—", true) +
         cell(text(io::shortestText(c.current)), true);
    if (c.rank > 0) {
      h += designCells(c.relativeSe) + cell(optionalNumber(c.logDet, 5), true);
    } else {
      h += "<td colspan=\"" + std::to_string(d.today.size() + 2) + "\">" +
           text(candidateStatus(c.status)) + "</td>";
    }
    h += "</tr>\n";
  }
  h += "</table></div>\n";
  h += figureBlock("design", drawnOrNull(figures.design), "Predicted standard errors",
                   "The predicted relative standard error of each D against the current of the "
                   "planned experiment; dashed lines at today's.",
                   "No candidate has a prediction.");
  return h + "</section>\n";
}

std::string provenanceSection(const FitReportData& data) {
  const Provenance& p = data.provenance;
  std::string h = "<section id=\"provenance\">\n<h2>Provenance</h2>\n<dl class=\"facts\">\n";
  h += "<dt>version</dt><dd>" + text(p.version.empty() ? "unknown" : p.version) + "</dd>\n";
  h += "<dt>options</dt><dd><code>" + text(p.options.empty() ? "(none)" : p.options) +
       "</code></dd>\n</dl>\n";
  if (!p.inputs.empty()) {
    h += "<div class=\"table\"><table class=\"inputs\">\n" + header({"input file", "SHA-256"});
    for (const auto& [name, hash] : p.inputs) {
      h += "<tr>" + cell(text(name)) + cell("<code>" + text(hash) + "</code>") + "</tr>\n";
    }
    h += "</table></div>\n";
  }
  if (!p.timings.empty()) {
    h += "<table class=\"timings\">\n" + header({"part of the run", "wall time"});
    for (const auto& [what, seconds] : p.timings) {
      h += "<tr>" + cell(text(what)) + cell(io::format("%.3f s", seconds), true) + "</tr>\n";
    }
    h += "</table>\n";
  }
  return h + "</section>\n";
}

PageFigures drawFigures(const FitReportData& data) {
  auto drawn = [](plot::Figure figure) {
    plot::Rendering svg = plot::renderSvg(figure);
    return DrawnFigure{std::move(figure), std::move(svg.bytes), std::move(svg.error)};
  };
  PageFigures figures{drawn(fitFigure(data)), std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt};
  if (auto f = profilesFigure(data)) figures.profiles = drawn(std::move(*f));
  if (auto f = multistartFigure(data)) figures.multistart = drawn(std::move(*f));
  if (auto f = traceFigure(data)) figures.trace = drawn(std::move(*f));
  if (auto f = designFigure(data)) figures.design = drawn(std::move(*f));
  return figures;
}

}  // namespace

std::string formatValue(double v, int digits) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "∞" : "−∞";
  if (v == 0) return "0";
  digits = std::max(digits, 1);
  // The exponent of v rounded to `digits` digits (9.999 → 1.00×10¹).
  const std::string rounded = io::format("%.*e", digits - 1, v);
  const int exponent = std::atoi(std::strchr(rounded.c_str(), 'e') + 1);
  if (exponent >= -2 && exponent < 4) return plot::formatFixed(v, std::max(0, digits - 1 - exponent));
  return plot::formatScientific(v, exponent, digits - 1);
}

std::string reportHtml(const FitReportData& data) { return reportHtml(data, drawFigures(data)); }

std::string reportHtml(const FitReportData& data, const PageFigures& figures) {
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  h += "<title>vrfbfit fit report</title>\n<style>" + std::string(kStyle) + "</style>\n";
  h += "</head>\n<body>\n<main>\n<header>\n<h1>Fit report</h1>\n<p class=\"lead\">";
  std::string lead = "vrfbfit";
  if (!data.provenance.version.empty()) lead += " " + data.provenance.version;
  if (!data.summary.method.empty()) lead += " · method: " + data.summary.method;
  h += text(lead) + " · objective " + formatValue(data.summary.objective, 6) + "</p>\n</header>\n";
  h += summarySection(data);
  if (!data.experiments.empty()) h += experimentsSection(data);
  h += figuresSection(data, figures);
  h += correlationSection(data);
  h += multistartSection(data);
  if (data.design) h += designSection(data, figures);
  h += provenanceSection(data);
  h += "</main>\n</body>\n</html>\n";
  return h;
}

}  // namespace vrfb::figures
