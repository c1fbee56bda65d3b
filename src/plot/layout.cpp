/*
 * Turns a figure into one plot rectangle and two scales per panel. The order is fixed by what each
 * step needs: axis ranges come first, because the tick labels they produce decide the left
 * margins; margins and row heights then fix the rectangles, and the scales are built last on those
 * pixels. Panels fill the grid row by row, so panel i sits in column i % cols and row i / cols
 * throughout. layout() measures on a scratch Cairo context, while a renderer calls panelGeometry()
 * with its own.
 */
#include "plot/layout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>

#include "plot/cairo_handles.h"
#include "plot/metrics.h"
#include "plot/typesetter.h"

namespace vrfb::plot {

namespace {

// The values an axis must show: the points of the series that can be drawn
// (a point with a NaN coordinate cannot), and the reference lines and bands.
void collectPoints(const Panel& p, bool xAxis, std::vector<double>& values) {
  for (const Series& s : p.series) {
    const std::size_t n = std::min(s.x.size(), s.y.size());
    for (std::size_t i = 0; i < n; ++i) {
      // Both coordinates are tested though one is kept, so a point with a NaN y does not stretch
      // the x axis either.
      if (std::isfinite(s.x[i]) && std::isfinite(s.y[i])) values.push_back(xAxis ? s.x[i] : s.y[i]);
    }
  }
}

void collectX(const Panel& p, std::vector<double>& values) {
  collectPoints(p, true, values);
  for (const ReferenceLine& l : p.lines) {
    if (l.orientation == ReferenceLine::Orientation::Vertical) values.push_back(l.value);
  }
  for (const Band& b : p.bands) {
    values.push_back(b.from);
    values.push_back(b.to);
  }
}

void collectY(const Panel& p, std::vector<double>& values) {
  collectPoints(p, false, values);
  for (const ReferenceLine& l : p.lines) {
    if (l.orientation == ReferenceLine::Orientation::Horizontal) values.push_back(l.value);
  }
}

// The range of one axis over a group of panels (or one panel).
Range axisRange(const Figure& f, const std::vector<int>& members, bool xAxis) {
  // `members` must not be empty. The first panel's scale kind and padding apply to the whole
  // group.
  const Axis& first = xAxis ? f.panels[members[0]].x : f.panels[members[0]].y;
  std::vector<double> values;
  std::optional<double> min, max;
  for (int i : members) {
    const Panel& p = f.panels[i];
    const Axis& a = xAxis ? p.x : p.y;
    if (xAxis) {
      collectX(p, values);
    } else {
      collectY(p, values);
    }
    // Each end is looked up on its own, so min and max may come from different panels.
    if (!min && a.min) min = a.min;
    if (!max && a.max) max = a.max;
  }
  const Range r = dataRange(values, first.scale, first.padding);
  // A fixed end replaces the padded one, so it gets no padding.
  return drawableRange(min ? *min : r.lo, max ? *max : r.hi, first.scale);
}

// The range of every panel's x and y axis, groups joined.
std::vector<std::pair<Range, Range>> ranges(const Figure& f) {
  const int n = static_cast<int>(f.panels.size());
  std::vector<std::pair<Range, Range>> result(n);
  for (int axis = 0; axis < 2; ++axis) {
    const bool xAxis = axis == 0;
    std::map<int, std::vector<int>> groups;
    for (int i = 0; i < n; ++i) {
      const int g = xAxis ? f.panels[i].xGroup : f.panels[i].yGroup;
      if (g >= 0) groups[g].push_back(i);
    }
    for (int i = 0; i < n; ++i) {
      const int g = xAxis ? f.panels[i].xGroup : f.panels[i].yGroup;
      const Range r = axisRange(f, g >= 0 ? groups[g] : std::vector<int>{i}, xAxis);
      (xAxis ? result[i].first : result[i].second) = r;
    }
  }
  return result;
}

// Margins per column (left, right) and per row (top, bottom), the largest
// any of its panels needs, so that the plot areas line up.
struct Margins {
  std::vector<double> left, right, top, bottom;
};

Margins margins(const Figure& f, const Typesetter& type,
                const std::vector<std::pair<Range, Range>>& rs) {
  const Styles st = stylesFor(f);
  const int cols = std::max(1, f.columns);
  const int rows = panelRows(f);
  // Right margins stay at 18; the others grow to the largest need found below.
  Margins m{std::vector<double>(cols, 0), std::vector<double>(cols, 18),
            std::vector<double>(rows, 8), std::vector<double>(rows, 0)};
  for (int i = 0; i < static_cast<int>(f.panels.size()); ++i) {
    const Panel& p = f.panels[i];
    const int c = i % cols, r = i / cols;
    double tickWidth = 0;
    if (p.y.tickLabels) {
      // Only the label texts matter here, so the pixel range is arbitrary; the real one depends on
      // these margins.
      const Scale ys(p.y.scale, rs[i].second.lo, rs[i].second.hi, 0, 1);
      for (const Tick& t : ys.ticks(p.y.ticks)) tickWidth = std::max(tickWidth, type.width(t.label, st.tick));
    }
    const double yLabel = p.y.label.empty() ? 0 : st.label.size + kGap;
    // With no axis label and no tick labels this is 8 + 0 + 0 + 6 + 4 = 18 pixels.
    m.left[c] = std::max(m.left[c], 8 + yLabel + tickWidth + kGap + kTickLength);
    if (!p.title.empty()) m.top[r] = std::max(m.top[r], st.title.size + 2 * kGap);
    const double ticks = p.x.tickLabels ? st.tick.size + kGap : 0;
    const double xLabel = p.x.label.empty() ? 0 : st.label.size + kGap;
    m.bottom[r] = std::max(m.bottom[r], kTickLength + ticks + xLabel + 8);
  }
  return m;
}

// The top and the height of each row of panels, below the figure's title.
void rowBands(const Figure& f, std::vector<double>& rowTop, std::vector<double>& rowHeight) {
  const Styles st = stylesFor(f);
  const int rows = panelRows(f);
  const double titleHeight = f.title.empty() ? 0 : st.figureTitle.size + 2 * kGap;
  std::vector<double> weights = f.rowHeights;
  // Surplus weights are dropped and missing ones count as 1: {3} for two rows of a 500 pixel
  // untitled figure gives 375 and 125.
  weights.resize(rows, 1.0);
  double total = 0;
  for (double w : weights) total += w;
  rowTop.assign(rows, 0);
  rowHeight.assign(rows, 0);
  double y = titleHeight;
  for (int r = 0; r < rows; ++r) {
    rowTop[r] = y;
    rowHeight[r] = (f.height - titleHeight) * weights[r] / total;
    y += rowHeight[r];
  }
}

}  // namespace

int panelRows(const Figure& figure) {
  const int cols = std::max(1, figure.columns);
  // Rounds up: 5 panels in 2 columns give (5 + 1) / 2 = 3 rows.
  return (static_cast<int>(figure.panels.size()) + cols - 1) / cols;
}

std::vector<PanelGeometry> panelGeometry(const Figure& f, const Typesetter& type) {
  const int n = static_cast<int>(f.panels.size());
  const int cols = std::max(1, f.columns);
  const auto rs = ranges(f);
  const Margins m = margins(f, type, rs);
  std::vector<double> rowTop, rowHeight;
  rowBands(f, rowTop, rowHeight);
  const double cellWidth = f.width / cols;

  std::vector<PanelGeometry> geometry(n);
  for (int i = 0; i < n; ++i) {
    const Panel& p = f.panels[i];
    const int c = i % cols, r = i / cols;
    PanelGeometry& g = geometry[i];
    g.left = c * cellWidth + m.left[c];
    g.top = rowTop[r] + m.top[r];
    // At least 10 pixels, so margins wider than the cell cannot make the size zero or negative;
    // the plot area then overruns its cell.
    g.width = std::max(10.0, cellWidth - m.left[c] - m.right[c]);
    g.height = std::max(10.0, rowHeight[r] - m.top[r] - m.bottom[r]);
    g.x = Scale(p.x.scale, rs[i].first.lo, rs[i].first.hi, g.left, g.left + g.width);
    // Bottom edge first, because Cairo's y grows downwards while data values grow upwards.
    g.y = Scale(p.y.scale, rs[i].second.lo, rs[i].second.hi, g.top + g.height, g.top);
  }
  return geometry;
}

Layout layout(const Figure& figure) {
  try {
    // Nothing is drawn here; one pixel is enough for a context to measure text with.
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    ContextPtr cr(cairo_create(surface.get()));
    setFontOptions(cr.get());
    Layout result{panelGeometry(figure, Typesetter(cr.get(), figure.fontFamily)), std::nullopt};
    // Cairo keeps the first error in the context, so one check after all the measuring covers it.
    if (const cairo_status_t status = cairo_status(cr.get()); status != CAIRO_STATUS_SUCCESS) {
      return {{}, std::string("measuring the text: ") + cairo_status_to_string(status)};
    }
    return result;
  } catch (const std::bad_alloc&) {
    return {{}, "measuring the text: out of memory"};
  }
}

}  // namespace vrfb::plot
