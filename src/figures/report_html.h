// The one-file HTML report of a fit: a summary first (coefficients with
// their intervals, objective, σ², stop reason, warnings), then the figures
// as inline SVG, the correlation matrix as a coloured table, the table of
// the multi-start run and the provenance of the run (version, options,
// input hashes, timings).
//
// The page is self-contained: no script, no style sheet, font or picture
// from elsewhere; it reads the same from a file, a mail attachment or a
// web server. All text from the data is escaped as plot::escapeXml does:
// control bytes and bytes that are not valid UTF-8 shown as \xNN (as in the
// program's messages), valid UTF-8 kept, then the characters that mean
// something in HTML as character references.
//
// Sections have fixed ids: summary, experiments (with experiments),
// figures, correlation, multistart, design (with a design table),
// provenance; figures are <figure> elements with ids figure-fit,
// figure-profiles, figure-multistart, figure-trace and figure-design, each with a
// data-panel-rows attribute giving its number of rows of plot panels. A part
// the data do not hold is named as not computed in its place; where every
// start of a multi-start run failed, the page says that none reached a
// minimum, and a failed start's objective in the table is "failed".
#pragma once

#include <optional>
#include <string>

#include "figures/report_data.h"
#include "plot/figure.h"

namespace vrfb::figures {

// A figure and its SVG document (plot::renderSvg), or why it could not be
// drawn (the page then says so in its place).
struct DrawnFigure {
  plot::Figure figure;
  std::string svg;
  std::optional<std::string> error;
};

// The figures of the page (figures/figures.h), each drawn once: the
// optional ones unset when the data hold nothing for them.
struct PageFigures {
  DrawnFigure fit;
  std::optional<DrawnFigure> profiles, multistart, trace, design;
};

// The page, with its figures drawn here, or with figures drawn before from
// the same data (for the files beside it).
std::string reportHtml(const FitReportData& data);
std::string reportHtml(const FitReportData& data, const PageFigures& figures);

// `v` with `digits` significant digits as m×10ⁿ (superscript exponent), or
// plainly for 0.01 ≤ |v| < 10⁴; a minus sign as U+2212. NaN and infinities
// as "NaN", "∞", "−∞".
std::string formatValue(double v, int digits);

}  // namespace vrfb::figures
