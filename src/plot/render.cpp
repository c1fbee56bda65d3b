#include "plot/render.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>

#include "io/atomic_file.h"
#include "io/free_format.h"

namespace vrfb::plot {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The look shared by all figures.
const Color kBackground = rgb(0xffffff);
const Color kPlotArea = rgb(0xf8f9fc);
const Color kGrid = rgb(0xe1e4ea);
const Color kAxis = rgb(0x444444);
const Color kText = rgb(0x222222);
const Color kLegendBorder = rgb(0xcccccc);
constexpr double kTickLength = 4;
constexpr double kGap = 6;  // between a tick and its label, and similar gaps

// ---------------------------------------------------------------- Cairo

struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The same font settings on every surface, so that text has the same
// metrics in SVG and PNG and the layout is the same.
void setFontOptions(cairo_t* cr) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void setDash(cairo_t* cr, LineStyle style, double width) {
  if (style == LineStyle::Dashed) {
    const double dashes[2] = {5 + width * 2, 3 + width * 1.5};
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  } else if (style == LineStyle::Dotted) {
    const double dashes[2] = {0.01, 2 + width * 1.5};
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  }
}

// A 1-pixel line lands on whole pixels when its centre is at .5.
double crisp(double v) { return std::floor(v) + 0.5; }

// ---------------------------------------------------------------- text

struct TextStyle {
  double size = 12;
  bool bold = false;
};

class Typesetter {
 public:
  Typesetter(cairo_t* cr, std::string family) : cr_(cr), family_(std::move(family)) {}

  void select(const TextStyle& style) const {
    cairo_select_font_face(cr_, family_.c_str(), CAIRO_FONT_SLANT_NORMAL,
                           style.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, style.size);
  }

  double width(const std::string& text, const TextStyle& style) const {
    if (text.empty()) return 0;
    select(style);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, text.c_str(), &extents);
    return extents.x_advance;
  }

  // Draws `text` with its anchor point at (x, y); `angle` in radians turns
  // it about that point (-π/2: reading upward).
  void draw(const std::string& text, double x, double y, const TextStyle& style, Anchor anchor,
            Baseline baseline, const Color& color, double angle = 0) const {
    if (text.empty()) return;
    const double w = width(text, style);
    double ox = 0;
    if (anchor == Anchor::Middle) ox = -w / 2;
    if (anchor == Anchor::End) ox = -w;
    // Offsets from the anchor to the baseline, from the size of capitals
    // and descenders of a sans-serif face.
    double oy = 0.36 * style.size;
    if (baseline == Baseline::Above) oy = -0.25 * style.size;
    if (baseline == Baseline::Below) oy = 0.95 * style.size;
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    cairo_rotate(cr_, angle);
    setColor(cr_, color);
    cairo_move_to(cr_, ox, oy);
    cairo_show_text(cr_, text.c_str());
    cairo_new_path(cr_);
    cairo_restore(cr_);
  }

 private:
  cairo_t* cr_;
  std::string family_;
};

// `text`, shortened with an ellipsis at the end (whole UTF-8 characters)
// until it is at most `maxWidth` wide.
std::string fitted(const Typesetter& type, std::string text, const TextStyle& style, double maxWidth) {
  if (type.width(text, style) <= maxWidth) return text;
  while (!text.empty()) {
    // Drop the last character: its continuation bytes, then its lead byte.
    std::size_t n = text.size() - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
    text.erase(n);
    if (type.width(text + "…", style) <= maxWidth) return text + "…";
  }
  return text;
}

// ---------------------------------------------------------------- layout

struct Styles {
  TextStyle label, tick, title, figureTitle, legend, note, noteBold;
};

Styles stylesFor(const Figure& f) {
  const double s = f.fontSize;
  return {{s, false},       {s * 0.9, false}, {s, true},
          {s * 1.2, true},  {s * 0.9, false}, {s * 0.9, false}, {s * 0.9, true}};
}

// The values an axis must show: the points of the series that can be drawn
// (a point with a NaN coordinate cannot), and the reference lines and bands.
void collectPoints(const Panel& p, bool xAxis, std::vector<double>& values) {
  for (const Series& s : p.series) {
    const std::size_t n = std::min(s.x.size(), s.y.size());
    for (std::size_t i = 0; i < n; ++i) {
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
    if (!min && a.min) min = a.min;
    if (!max && a.max) max = a.max;
  }
  const Range r = dataRange(values, first.scale, first.padding);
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

std::vector<PanelGeometry> computeLayout(const Figure& f, const Typesetter& type) {
  const Styles st = stylesFor(f);
  const int n = static_cast<int>(f.panels.size());
  const int cols = std::max(1, f.columns);
  const int rows = panelRows(f);
  const auto rs = ranges(f);

  // Margins per column (left, right) and per row (top, bottom), the largest
  // any of its panels needs, so that the plot areas line up.
  std::vector<double> left(cols, 0), right(cols, 18), top(rows, 8), bottom(rows, 0);
  for (int i = 0; i < n; ++i) {
    const Panel& p = f.panels[i];
    const int c = i % cols, r = i / cols;
    double tickWidth = 0;
    if (p.y.tickLabels) {
      const Scale ys(p.y.scale, rs[i].second.lo, rs[i].second.hi, 0, 1);
      for (const Tick& t : ys.ticks(p.y.ticks)) tickWidth = std::max(tickWidth, type.width(t.label, st.tick));
    }
    const double yLabel = p.y.label.empty() ? 0 : st.label.size + kGap;
    left[c] = std::max(left[c], 8 + yLabel + tickWidth + kGap + kTickLength);
    if (!p.title.empty()) top[r] = std::max(top[r], st.title.size + 2 * kGap);
    const double ticks = p.x.tickLabels ? st.tick.size + kGap : 0;
    const double xLabel = p.x.label.empty() ? 0 : st.label.size + kGap;
    bottom[r] = std::max(bottom[r], kTickLength + ticks + xLabel + 8);
  }

  const double titleHeight = f.title.empty() ? 0 : st.figureTitle.size + 2 * kGap;
  std::vector<double> weights = f.rowHeights;
  weights.resize(rows, 1.0);
  double total = 0;
  for (double w : weights) total += w;
  const double cellWidth = f.width / cols;
  std::vector<double> rowTop(rows), rowHeight(rows);
  double y = titleHeight;
  for (int r = 0; r < rows; ++r) {
    rowTop[r] = y;
    rowHeight[r] = (f.height - titleHeight) * weights[r] / total;
    y += rowHeight[r];
  }

  std::vector<PanelGeometry> geometry(n);
  for (int i = 0; i < n; ++i) {
    const Panel& p = f.panels[i];
    const int c = i % cols, r = i / cols;
    PanelGeometry& g = geometry[i];
    g.left = c * cellWidth + left[c];
    g.top = rowTop[r] + top[r];
    g.width = std::max(10.0, cellWidth - left[c] - right[c]);
    g.height = std::max(10.0, rowHeight[r] - top[r] - bottom[r]);
    g.x = Scale(p.x.scale, rs[i].first.lo, rs[i].first.hi, g.left, g.left + g.width);
    g.y = Scale(p.y.scale, rs[i].second.lo, rs[i].second.hi, g.top + g.height, g.top);
  }
  return geometry;
}

// ---------------------------------------------------------------- drawing

void markerPath(cairo_t* cr, Marker m, double x, double y, double r) {
  switch (m) {
    case Marker::None:
      return;
    case Marker::Circle:
      cairo_new_sub_path(cr);
      cairo_arc(cr, x, y, r, 0, 2 * M_PI);
      return;
    case Marker::Square:
      cairo_rectangle(cr, x - 0.9 * r, y - 0.9 * r, 1.8 * r, 1.8 * r);
      return;
    case Marker::Diamond:
      cairo_move_to(cr, x, y - 1.25 * r);
      cairo_line_to(cr, x + 1.25 * r, y);
      cairo_line_to(cr, x, y + 1.25 * r);
      cairo_line_to(cr, x - 1.25 * r, y);
      cairo_close_path(cr);
      return;
    case Marker::Triangle:
      cairo_move_to(cr, x, y - 1.2 * r);
      cairo_line_to(cr, x + 1.1 * r, y + 0.75 * r);
      cairo_line_to(cr, x - 1.1 * r, y + 0.75 * r);
      cairo_close_path(cr);
      return;
  }
}

void drawMarker(cairo_t* cr, Marker m, double x, double y, double r, const Color& c, bool hollow) {
  if (m == Marker::None) return;
  cairo_new_path(cr);
  markerPath(cr, m, x, y, r);
  setColor(cr, hollow ? kBackground : c);
  cairo_fill_preserve(cr);
  setColor(cr, c);
  cairo_set_line_width(cr, hollow ? 1.3 : 0.8);
  setDash(cr, LineStyle::Solid, 1);
  cairo_stroke(cr);
}

void strokeLine(cairo_t* cr, double x0, double y0, double x1, double y1, const Color& c,
                LineStyle style, double width) {
  if (style == LineStyle::None) return;
  cairo_new_path(cr);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  setColor(cr, c);
  cairo_set_line_width(cr, width);
  setDash(cr, style, width);
  cairo_stroke(cr);
  setDash(cr, LineStyle::Solid, 1);
}

void drawSeries(cairo_t* cr, const Series& s, const PanelGeometry& g) {
  const std::size_t n = std::min(s.x.size(), s.y.size());
  std::vector<std::pair<double, double>> points(n);
  for (std::size_t i = 0; i < n; ++i) points[i] = {g.x.toPixel(s.x[i]), g.y.toPixel(s.y[i])};
  if (s.line != LineStyle::None) {
    cairo_new_path(cr);
    bool drawing = false;
    for (const auto& [px, py] : points) {
      if (!std::isfinite(px) || !std::isfinite(py)) {
        drawing = false;
        continue;
      }
      if (drawing) {
        cairo_line_to(cr, px, py);
      } else {
        cairo_move_to(cr, px, py);
      }
      drawing = true;
    }
    setColor(cr, s.color);
    cairo_set_line_width(cr, s.lineWidth);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setDash(cr, s.line, s.lineWidth);
    cairo_stroke(cr);
    setDash(cr, LineStyle::Solid, 1);
  }
  for (const auto& [px, py] : points) {
    if (std::isfinite(px) && std::isfinite(py)) {
      drawMarker(cr, s.marker, px, py, s.markerSize, s.color, s.hollow);
    }
  }
}

struct LegendEntry {
  std::string label;
  Color color;
  LineStyle line = LineStyle::None;
  double lineWidth = 1.5;
  Marker marker = Marker::None;
  double markerSize = 3;
  bool hollow = false;
  bool swatch = false;  // a filled box (a shaded interval)
};

std::vector<LegendEntry> legendEntries(const Panel& p) {
  std::vector<LegendEntry> entries;
  for (const Series& s : p.series) {
    if (!s.label.empty()) {
      entries.push_back({s.label, s.color, s.line, s.lineWidth, s.marker, s.markerSize, s.hollow,
                         false});
    }
  }
  for (const ReferenceLine& l : p.lines) {
    if (!l.legend.empty()) entries.push_back({l.legend, l.color, l.style, l.lineWidth});
  }
  for (const Band& b : p.bands) {
    if (!b.legend.empty()) {
      LegendEntry e{b.legend, b.fill};
      e.swatch = true;
      entries.push_back(e);
    }
  }
  return entries;
}

void drawLegend(cairo_t* cr, const Typesetter& type, const Styles& st, const Panel& p,
                const PanelGeometry& g) {
  if (p.legend == LegendPosition::None) return;
  const std::vector<LegendEntry> entries = legendEntries(p);
  if (entries.empty()) return;
  const double rowHeight = st.legend.size * 1.45;
  const double sample = 24;
  double textWidth = 0;
  for (const LegendEntry& e : entries) textWidth = std::max(textWidth, type.width(e.label, st.legend));
  const double w = kGap + sample + kGap + textWidth + kGap;
  const double h = rowHeight * static_cast<double>(entries.size()) + kGap;
  const double inset = 6;

  auto corner = [&](LegendPosition pos) {
    const bool leftSide = pos == LegendPosition::TopLeft || pos == LegendPosition::BottomLeft;
    const bool topSide = pos == LegendPosition::TopLeft || pos == LegendPosition::TopRight;
    return std::pair<double, double>{leftSide ? g.left + inset : g.left + g.width - inset - w,
                                     topSide ? g.top + inset : g.top + g.height - inset - h};
  };
  LegendPosition pos = p.legend;
  if (pos == LegendPosition::Auto) {
    // The corner whose box covers the fewest data points (and line
    // vertices); ties go to the first in this order.
    int best = std::numeric_limits<int>::max();
    for (LegendPosition c : {LegendPosition::TopRight, LegendPosition::TopLeft,
                             LegendPosition::BottomRight, LegendPosition::BottomLeft}) {
      const auto [x0, y0] = corner(c);
      int covered = 0;
      for (const Series& s : p.series) {
        const std::size_t n = std::min(s.x.size(), s.y.size());
        for (std::size_t i = 0; i < n; ++i) {
          const double px = g.x.toPixel(s.x[i]), py = g.y.toPixel(s.y[i]);
          if (px >= x0 - 4 && px <= x0 + w + 4 && py >= y0 - 4 && py <= y0 + h + 4) ++covered;
        }
      }
      if (covered < best) {
        best = covered;
        pos = c;
      }
    }
  }
  const auto [x0, y0] = corner(pos);
  cairo_new_path(cr);
  cairo_rectangle(cr, crisp(x0), crisp(y0), std::round(w), std::round(h));
  setColor(cr, rgb(0xffffff, 0.9));
  cairo_fill_preserve(cr);
  setColor(cr, kLegendBorder);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry& e = entries[i];
    const double cy = y0 + kGap / 2 + rowHeight * (static_cast<double>(i) + 0.5);
    const double sx = x0 + kGap;
    if (e.swatch) {
      cairo_new_path(cr);
      cairo_rectangle(cr, sx, cy - rowHeight * 0.32, sample, rowHeight * 0.64);
      setColor(cr, e.color);
      cairo_fill(cr);
    }
    strokeLine(cr, sx, cy, sx + sample, cy, e.color, e.line, e.lineWidth);
    drawMarker(cr, e.marker, sx + sample / 2, cy, e.markerSize, e.color, e.hollow);
    type.draw(e.label, sx + sample + kGap, cy, st.legend, Anchor::Start, Baseline::Middle, kText);
  }
}

// Labels of ticks that would run into each other are left out, keeping the
// first and then every one that fits.
std::vector<bool> labelsThatFit(const std::vector<Tick>& ticks, const Scale& scale,
                                const Typesetter& type, const TextStyle& style, bool horizontal) {
  std::vector<bool> keep(ticks.size(), false);
  double lastEnd = -kInf;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    if (ticks[i].label.empty()) continue;
    const double pos = scale.toPixel(ticks[i].value);
    const double half = horizontal ? type.width(ticks[i].label, style) / 2 : style.size * 0.6;
    const double lo = horizontal ? pos - half : -pos - half;  // y grows downward
    if (lo >= lastEnd + 6) {
      keep[i] = true;
      lastEnd = lo + 2 * half;
    }
  }
  return keep;
}

void drawPanel(cairo_t* cr, const Typesetter& type, const Styles& st, const Figure& f, int index,
               const PanelGeometry& g) {
  const Panel& p = f.panels[index];
  const int cols = std::max(1, f.columns);
  const double cellLeft = (index % cols) * (f.width / cols);
  const double x0 = g.left, y0 = g.top, x1 = g.left + g.width, y1 = g.top + g.height;

  cairo_new_path(cr);
  cairo_rectangle(cr, x0, y0, g.width, g.height);
  setColor(cr, kPlotArea);
  cairo_fill(cr);

  const std::vector<Tick> xt = g.x.ticks(p.x.ticks);
  const std::vector<Tick> yt = g.y.ticks(p.y.ticks);

  // Everything inside the plot area is clipped to it.
  cairo_save(cr);
  cairo_rectangle(cr, x0, y0, g.width, g.height);
  cairo_clip(cr);
  for (const Band& b : p.bands) {
    const double a = std::isinf(b.from) ? (b.from < 0 ? x0 : x1) : g.x.toPixel(b.from);
    const double c = std::isinf(b.to) ? (b.to < 0 ? x0 : x1) : g.x.toPixel(b.to);
    if (!std::isfinite(a) || !std::isfinite(c)) continue;
    cairo_new_path(cr);
    cairo_rectangle(cr, std::min(a, c), y0, std::fabs(c - a), g.height);
    setColor(cr, b.fill);
    cairo_fill(cr);
  }
  if (p.x.grid) {
    for (const Tick& t : xt) {
      if (t.major) strokeLine(cr, crisp(g.x.toPixel(t.value)), y0, crisp(g.x.toPixel(t.value)), y1, kGrid, LineStyle::Solid, 1);
    }
  }
  if (p.y.grid) {
    for (const Tick& t : yt) {
      if (t.major) strokeLine(cr, x0, crisp(g.y.toPixel(t.value)), x1, crisp(g.y.toPixel(t.value)), kGrid, LineStyle::Solid, 1);
    }
  }
  for (const ReferenceLine& l : p.lines) {
    if (l.orientation == ReferenceLine::Orientation::Horizontal) {
      const double y = g.y.toPixel(l.value);
      if (!std::isfinite(y)) continue;
      strokeLine(cr, x0, y, x1, y, l.color, l.style, l.lineWidth);
    } else {
      const double x = g.x.toPixel(l.value);
      if (!std::isfinite(x)) continue;
      strokeLine(cr, x, y0, x, y1, l.color, l.style, l.lineWidth);
    }
  }
  for (const Series& s : p.series) drawSeries(cr, s, g);
  cairo_restore(cr);

  // Labels of the reference lines, inside the plot area by their line.
  for (const ReferenceLine& l : p.lines) {
    if (l.label.empty()) continue;
    if (l.orientation == ReferenceLine::Orientation::Horizontal) {
      const double y = g.y.toPixel(l.value);
      if (!std::isfinite(y) || y < y0 || y > y1) continue;
      const bool below = y - y0 < st.note.size + 4;
      type.draw(l.label, x1 - 4, below ? y + 3 : y - 3, st.note, Anchor::End,
                below ? Baseline::Below : Baseline::Above, l.color);
    } else {
      const double x = g.x.toPixel(l.value);
      if (!std::isfinite(x) || x < x0 || x > x1) continue;
      type.draw(l.label, x + 4, y0 + 4, st.note, Anchor::Start, Baseline::Below, l.color);
    }
  }

  for (const Note& n : p.notes) {
    const double x = n.xInPlotArea ? x0 + n.x * g.width : g.x.toPixel(n.x);
    const double y = n.yInPlotArea ? y1 - n.y * g.height : g.y.toPixel(n.y);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    type.draw(n.text, x + n.dx, y - n.dy, n.bold ? st.noteBold : st.note, n.anchor, n.baseline,
              n.color);
  }

  // Axes: a frame, outward ticks, labels.
  cairo_new_path(cr);
  cairo_rectangle(cr, crisp(x0), crisp(y0), std::round(g.width) - 1, std::round(g.height) - 1);
  setColor(cr, kAxis);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  const std::vector<bool> xKeep = labelsThatFit(xt, g.x, type, st.tick, true);
  for (std::size_t i = 0; i < xt.size(); ++i) {
    const double x = crisp(g.x.toPixel(xt[i].value));
    const double len = xt[i].major ? kTickLength : kTickLength * 0.6;
    strokeLine(cr, x, y1, x, y1 + len, kAxis, LineStyle::Solid, 1);
    if (p.x.tickLabels && xKeep[i]) {
      type.draw(xt[i].label, x, y1 + kTickLength + 3, st.tick, Anchor::Middle, Baseline::Below, kText);
    }
  }
  const std::vector<bool> yKeep = labelsThatFit(yt, g.y, type, st.tick, false);
  for (std::size_t i = 0; i < yt.size(); ++i) {
    const double y = crisp(g.y.toPixel(yt[i].value));
    const double len = yt[i].major ? kTickLength : kTickLength * 0.6;
    strokeLine(cr, x0 - len, y, x0, y, kAxis, LineStyle::Solid, 1);
    if (p.y.tickLabels && yKeep[i]) {
      type.draw(yt[i].label, x0 - kTickLength - 3, y, st.tick, Anchor::End, Baseline::Middle, kText);
    }
  }
  if (!p.x.label.empty()) {
    const double below = kTickLength + (p.x.tickLabels ? st.tick.size + kGap : 0) + 4;
    type.draw(p.x.label, (x0 + x1) / 2, y1 + below, st.label, Anchor::Middle, Baseline::Below, kText);
  }
  if (!p.y.label.empty()) {
    type.draw(p.y.label, cellLeft + 8 + st.label.size * 0.8, (y0 + y1) / 2, st.label, Anchor::Middle,
              Baseline::Above, kText, -M_PI / 2);
  }
  if (!p.title.empty()) {
    const double room = cellLeft + f.width / cols - x0 - 4;
    type.draw(fitted(type, p.title, st.title, room), x0, y0 - kGap, st.title, Anchor::Start,
              Baseline::Above, kText);
  }
  drawLegend(cr, type, st, p, g);
}

void draw(cairo_t* cr, const Figure& f) {
  setFontOptions(cr);
  const Typesetter type(cr, f.fontFamily);
  const Styles st = stylesFor(f);
  cairo_rectangle(cr, 0, 0, f.width, f.height);
  setColor(cr, kBackground);
  cairo_fill(cr);
  if (!f.title.empty()) {
    type.draw(fitted(type, f.title, st.figureTitle, f.width - 16), 8, kGap, st.figureTitle,
              Anchor::Start, Baseline::Below, kText);
  }
  const std::vector<PanelGeometry> geometry = computeLayout(f, type);
  for (std::size_t i = 0; i < geometry.size(); ++i) {
    drawPanel(cr, type, st, f, static_cast<int>(i), geometry[i]);
  }
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Cairo numbers its surfaces across the whole process, and the SVG names its
// drawing after that number; the names are renumbered in the order they
// appear, so that a figure gives the same bytes however many were drawn
// before it.
std::string renumberSurfaces(const std::string& svg) {
  std::string out;
  out.reserve(svg.size());
  std::map<std::string, int> numbers;
  const std::string key = "surface";
  std::size_t at = 0;
  for (std::size_t hit = svg.find(key); hit != std::string::npos; hit = svg.find(key, at)) {
    std::size_t end = hit + key.size();
    while (end < svg.size() && svg[end] >= '0' && svg[end] <= '9') ++end;
    const bool named = end > hit + key.size() && hit > 0 && (svg[hit - 1] == '"' || svg[hit - 1] == '#');
    out.append(svg, at, hit + key.size() - at);
    if (named) {
      const auto [it, made] = numbers.try_emplace(svg.substr(hit + key.size(), end - hit - key.size()),
                                                  static_cast<int>(numbers.size()) + 1);
      (void)made;
      out += std::to_string(it->second);
      at = end;
    } else {
      at = hit + key.size();
    }
  }
  out.append(svg, at, std::string::npos);
  return out;
}

void check(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(std::string(what) + ": " + cairo_status_to_string(status));
  }
}

}  // namespace

Color categorical(int i) {
  static constexpr unsigned kPalette[8] = {0x0072b2, 0xd55e00, 0x009e73, 0xcc79a7,
                                           0xe69f00, 0x56b4e9, 0x8c6d31, 0x000000};
  return rgb(kPalette[((i % 8) + 8) % 8]);
}

std::vector<PanelGeometry> layout(const Figure& figure) {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  ContextPtr cr(cairo_create(surface.get()));
  setFontOptions(cr.get());
  return computeLayout(figure, Typesetter(cr.get(), figure.fontFamily));
}

int panelRows(const Figure& figure) {
  const int cols = std::max(1, figure.columns);
  return (static_cast<int>(figure.panels.size()) + cols - 1) / cols;
}

std::string renderSvg(const Figure& figure) {
  std::string bytes;
  {
    SurfacePtr surface(
        cairo_svg_surface_create_for_stream(appendBytes, &bytes, figure.width, figure.height));
    cairo_svg_surface_restrict_to_version(surface.get(), CAIRO_SVG_VERSION_1_1);
    cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
    ContextPtr cr(cairo_create(surface.get()));
    draw(cr.get(), figure);
    check(cairo_status(cr.get()), "drawing the SVG");
    cr.reset();
    cairo_surface_finish(surface.get());
    check(cairo_surface_status(surface.get()), "writing the SVG");
  }
  return renumberSurfaces(bytes);
}

std::string renderPng(const Figure& figure, double scale) {
  const int w = static_cast<int>(std::lround(figure.width * scale));
  const int h = static_cast<int>(std::lround(figure.height * scale));
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  check(cairo_surface_status(surface.get()), "making the image");
  {
    ContextPtr cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), scale, scale);
    draw(cr.get(), figure);
    check(cairo_status(cr.get()), "drawing the image");
  }
  cairo_surface_flush(surface.get());
  std::string bytes;
  check(cairo_surface_write_to_png_stream(surface.get(), appendBytes, &bytes), "encoding the PNG");
  return bytes;
}

std::optional<std::string> writeFigure(const Figure& figure, const std::filesystem::path& path,
                                       Format format, double scale) {
  std::string bytes;
  return writeFigure(figure, path, format, scale, bytes);
}

std::optional<std::string> writeFigure(const Figure& figure, const std::filesystem::path& path,
                                       Format format, double scale, std::string& bytes) {
  try {
    bytes = format == Format::Svg ? renderSvg(figure) : renderPng(figure, scale);
  } catch (const std::exception& e) {
    return "cannot write \"" + io::escaped(path.string()) + "\" (" + io::escaped(e.what()) + ")";
  }
  return io::writeFileAtomically(path, bytes);
}

std::string escapeXml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string svgForHtml(const std::string& svg, const std::string& idPrefix,
                       const std::string& description) {
  std::string s = svg;
  if (s.rfind("<?xml", 0) == 0) {
    const std::size_t end = s.find("?>");
    s.erase(0, end == std::string::npos ? 0 : s.find_first_not_of("\r\n", end + 2));
  }
  auto replaceAll = [&s](const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
      s.replace(at, from.size(), to);
    }
  };
  replaceAll("id=\"", "id=\"" + idPrefix);
  replaceAll("href=\"#", "href=\"#" + idPrefix);
  replaceAll("url(#", "url(#" + idPrefix);
  // The root element: scale with the page, keep the proportions.
  const std::size_t root = s.find("<svg");
  if (root != std::string::npos) {
    s.insert(root + 4, " role=\"img\" aria-label=\"" + escapeXml(description) +
                           "\" style=\"max-width:100%;height:auto\"");
  }
  return s;
}

}  // namespace vrfb::plot

#if defined(__SANITIZE_ADDRESS__)
// The font lookup keeps a few hundred bytes of fontconfig's patterns in
// Cairo's process-wide font cache until the process ends; the leak checker
// would report them in every program that draws text. They are not
// allocated per figure, so nothing grows.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
