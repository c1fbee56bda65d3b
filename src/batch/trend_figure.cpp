/*
 * Builds the trend figure from the rows of a Summary, one panel for each coefficient. Each panel
 * makes a single pass over the rows, which collects the points, marks the failed sets and finds
 * the range of the positive values; the range then sets the log axis and the ends of open
 * intervals. A set's position is its row index plus one in both series, so points and intervals
 * line up.
 */
#include "batch/trend_figure.h"

#include <cmath>
#include <limits>

#include "analysis/analysis_run.h"

namespace vrfb::batch {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The intervals of coefficient k as one series of vertical lines (NaN
// between them); an open end runs to the panel's edge.
plot::Series intervals(const Summary& s, int k, double low, double high) {
  plot::Series bars;
  bars.color = plot::categorical(0);
  bars.lineWidth = 1.2;
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    const SetRecord& r = s.rows[i].record;
    if (!r.ok || !r.withUncertainty) continue;
    const double x = static_cast<double>(i + 1);
    const double lo = std::isfinite(r.profileLow[k]) ? r.profileLow[k] : low;
    const double hi = std::isfinite(r.profileHigh[k]) ? r.profileHigh[k] : high;
    // The NaN breaks the line, or each interval would be joined to the next.
    bars.x.insert(bars.x.end(), {x, x, kNaN});
    bars.y.insert(bars.y.end(), {lo, hi, kNaN});
  }
  return bars;
}

plot::Panel panel(const Summary& s, int k) {
  plot::Panel p;
  p.title = "D(" + analysis::coefficientNames()[k] + ")";
  p.x.label = "set";
  // Half a unit of room on each side: three sets at 1, 2 and 3 get an axis from 0.5 to 3.5.
  p.x.min = 0.5;
  p.x.max = static_cast<double>(s.rows.size()) + 0.5;
  p.x.padding = 0;
  p.y.label = "D";
  p.y.scale = plot::ScaleKind::Log;
  p.legend = plot::LegendPosition::None;
  plot::Series points;
  points.color = plot::categorical(0);
  points.line = plot::LineStyle::None;
  points.marker = plot::Marker::Circle;
  double low = std::numeric_limits<double>::infinity(), high = 0;
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    const SetRecord& r = s.rows[i].record;
    const double x = static_cast<double>(i + 1);
    if (!r.ok) {
      plot::ReferenceLine failed;
      failed.orientation = plot::ReferenceLine::Orientation::Vertical;
      failed.value = x;
      failed.color = plot::rgb(0xc0392b);
      failed.style = plot::LineStyle::Dotted;
      failed.label = "failed";
      p.lines.push_back(failed);
      continue;
    }
    points.x.push_back(x);
    points.y.push_back(r.D[k]);
    for (double v : {r.D[k], r.profileLow[k], r.profileHigh[k]}) {
      // A log axis has no place for zero or less. Without the uncertainty the profile fields are
      // no results, so D alone counts.
      if (std::isfinite(v) && v > 0 && (r.withUncertainty || v == r.D[k])) {
        low = std::min(low, v);
        high = std::max(high, v);
      }
    }
  }
  // With no positive value high is still 0 and low infinite, so neither limits nor intervals are
  // set.
  if (high > 0) {
    // Open interval ends reach a little beyond the data shown.
    p.series.push_back(intervals(s, k, low / 2, high * 2));
    // The limits lie inside the open ends: for values from 3 to 6 the axis runs from 2 to 9, the
    // open ends to 1.5 and 12.
    p.y.min = low / 1.5;
    p.y.max = high * 1.5;
  }
  p.series.push_back(points);
  return p;
}

}  // namespace

plot::Figure trendFigure(const Summary& s) {
  plot::Figure f;
  f.width = 1200;
  f.height = 720;
  f.columns = 3;
  f.title = "The coefficients against the set";
  for (int k = 0; k < kCoefficients; ++k) f.panels.push_back(panel(s, k));
  return f;
}

}  // namespace vrfb::batch
