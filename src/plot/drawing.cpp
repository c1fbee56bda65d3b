/*
 * Draws a whole figure onto a cairo context: page background, figure title, then the panels one
 * after another. Data values become pixels through the two scales in each panel's geometry, which
 * is worked out once for the figure before any panel is drawn. Within a panel, the content tied to
 * the data is painted under a clip, and the labels, frame, ticks and legend follow once the clip
 * is lifted, so that they can lie outside the plot area or on top of the data. The steps share the
 * context's state, so the helpers that set a dash pattern put solid lines back before they return.
 */
#include "plot/drawing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plot/cairo_handles.h"
#include "plot/layout.h"
#include "plot/metrics.h"
#include "plot/typesetter.h"

namespace vrfb::plot {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The look shared by all figures.
const Color kBackground = rgb(0xffffff);
// Differs slightly from kBackground, so a hollow marker, which is filled with kBackground, still
// stands out from the plot area.
const Color kPlotArea = rgb(0xf8f9fc);
const Color kGrid = rgb(0xe1e4ea);
const Color kAxis = rgb(0x444444);
const Color kText = rgb(0x222222);
const Color kLegendBorder = rgb(0xcccccc);

// Sets the dash pattern and the line cap together, because each pattern relies on its cap. Both
// stay in the context until the next call, so a caller that sets a pattern goes back to Solid
// after its stroke.
void setDash(cairo_t* cr, LineStyle style, double width) {
  if (style == LineStyle::Dashed) {
    // The pattern grows with the line: a width of 2 gives dashes of 9 and gaps of 6. Butt caps
    // keep those lengths exact.
    const double dashes[2] = {5 + width * 2, 3 + width * 1.5};
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  } else if (style == LineStyle::Dotted) {
    // A dash of almost no length with round caps shows as a dot as wide as the line. At width 2
    // the dots are about 5 apart from centre to centre, which leaves about 3 clear between them.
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

void markerPath(cairo_t* cr, Marker m, double x, double y, double r) {
  switch (m) {
    case Marker::None:
      return;
    case Marker::Circle:
      // Without a new sub-path, cairo would join the current point to the start of the arc with a
      // straight line.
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

// A hollow marker is filled with the page colour rather than left open, so the line running
// through its point does not show inside it.
void drawMarker(cairo_t* cr, Marker m, double x, double y, double r, const Color& c, bool hollow) {
  if (m == Marker::None) return;
  cairo_new_path(cr);
  markerPath(cr, m, x, y, r);
  setColor(cr, hollow ? kBackground : c);
  // Keeps the path, which the stroke below uses again for the outline.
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
  // Later strokes such as the panel frame and the legend border set no dash of their own and rely
  // on this.
  setDash(cr, LineStyle::Solid, 1);
}

void drawSeries(cairo_t* cr, const Series& s, const PanelGeometry& g) {
  // x and y may differ in length; values without a partner are ignored.
  const std::size_t n = std::min(s.x.size(), s.y.size());
  std::vector<std::pair<double, double>> points(n);
  for (std::size_t i = 0; i < n; ++i) points[i] = {g.x.toPixel(s.x[i]), g.y.toPixel(s.y[i])};
  if (s.line != LineStyle::None) {
    cairo_new_path(cr);
    // Tells whether the previous point was finite. A point that is not finite breaks the line
    // instead of being bridged: with the third of five points missing, the line runs from 1 to 2
    // and from 4 to 5. A finite point between two gaps gets only a move, so no line shows there,
    // just its marker if it has one.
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
    // Round joins keep sharp peaks in the data from growing long mitred spikes.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setDash(cr, s.line, s.lineWidth);
    cairo_stroke(cr);
    setDash(cr, LineStyle::Solid, 1);
  }
  // Markers come after the whole line has been stroked, so no later segment crosses them.
  for (const auto& [px, py] : points) {
    if (std::isfinite(px) && std::isfinite(py)) {
      drawMarker(cr, s.marker, px, py, s.markerSize, s.color, s.hollow);
    }
  }
}

// One row of the legend. Entries are built by position in braces, so the order of the fields
// matters: a reference line gives only the first four and a band the first two, and the defaults
// of the rest mean no line, no marker and no swatch.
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

// The rows follow this order: series, reference lines, bands. Whatever has no legend text gets no
// row, and an empty result makes drawLegend draw nothing.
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

// The legend's box: its size, and where it lies in each corner of the plot
// area.
struct LegendBox {
  double width = 0, height = 0, rowHeight = 0;
  static constexpr double kSample = 24;  // the width of a line sample
  static constexpr double kInset = 6;    // from the plot area's edges

  // Returns the box's top left corner. TopRight is also what remains for a position that is
  // neither on the left nor at the bottom, but callers settle Auto and None beforehand.
  std::pair<double, double> corner(LegendPosition pos, const PanelGeometry& g) const {
    const bool leftSide = pos == LegendPosition::TopLeft || pos == LegendPosition::BottomLeft;
    const bool topSide = pos == LegendPosition::TopLeft || pos == LegendPosition::TopRight;
    return {leftSide ? g.left + kInset : g.left + g.width - kInset - width,
            topSide ? g.top + kInset : g.top + g.height - kInset - height};
  }
};

LegendBox legendBox(const Typesetter& type, const Styles& st, const std::vector<LegendEntry>& entries) {
  LegendBox box;
  box.rowHeight = st.legend.size * 1.45;
  double textWidth = 0;
  for (const LegendEntry& e : entries) textWidth = std::max(textWidth, type.width(e.label, st.legend));
  box.width = kGap + LegendBox::kSample + kGap + textWidth + kGap;
  box.height = box.rowHeight * static_cast<double>(entries.size()) + kGap;
  return box;
}

// The corner whose box covers the fewest data points (and line vertices);
// ties go to the first in this order.
LegendPosition emptiestCorner(const Panel& p, const PanelGeometry& g, const LegendBox& box) {
  LegendPosition pos = LegendPosition::TopRight;
  int best = std::numeric_limits<int>::max();
  for (LegendPosition c : {LegendPosition::TopRight, LegendPosition::TopLeft,
                           LegendPosition::BottomRight, LegendPosition::BottomLeft}) {
    // Each candidate is tested with the box at its real size, so the box must be measured before
    // this is called.
    const auto [x0, y0] = box.corner(c, g);
    int covered = 0;
    for (const Series& s : p.series) {
      const std::size_t n = std::min(s.x.size(), s.y.size());
      for (std::size_t i = 0; i < n; ++i) {
        const double px = g.x.toPixel(s.x[i]), py = g.y.toPixel(s.y[i]);
        // The box is widened by 4 on each side, so points that would just touch it count too. A
        // position that is NaN fails the comparisons and is not counted. Only the points
        // themselves count: a segment that crosses the box between two distant points goes
        // unnoticed.
        if (px >= x0 - 4 && px <= x0 + box.width + 4 && py >= y0 - 4 && py <= y0 + box.height + 4) {
          ++covered;
        }
      }
    }
    // The strict comparison is what settles ties: with counts of 3, 0, 0 and 5 the second corner,
    // TopLeft, wins.
    if (covered < best) {
      best = covered;
      pos = c;
    }
  }
  return pos;
}

void drawLegend(cairo_t* cr, const Typesetter& type, const Styles& st, const Panel& p,
                const PanelGeometry& g) {
  if (p.legend == LegendPosition::None) return;
  const std::vector<LegendEntry> entries = legendEntries(p);
  if (entries.empty()) return;
  const LegendBox box = legendBox(type, st, entries);
  const LegendPosition pos = p.legend == LegendPosition::Auto ? emptiestCorner(p, g, box) : p.legend;
  const auto [x0, y0] = box.corner(pos, g);
  cairo_new_path(cr);
  cairo_rectangle(cr, crisp(x0), crisp(y0), std::round(box.width), std::round(box.height));
  // Slightly transparent, so that data under the legend stays faintly visible.
  setColor(cr, rgb(0xffffff, 0.9));
  cairo_fill_preserve(cr);
  setColor(cr, kLegendBorder);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  const double sample = LegendBox::kSample;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry& e = entries[i];
    // The middle of row i: with rows of 14.5 the first lies 7.25 below the half gap at the top and
    // the second 21.75. Sample, marker and text are all centred on it.
    const double cy = y0 + kGap / 2 + box.rowHeight * (static_cast<double>(i) + 0.5);
    const double sx = x0 + kGap;
    if (e.swatch) {
      cairo_new_path(cr);
      cairo_rectangle(cr, sx, cy - box.rowHeight * 0.32, sample, box.rowHeight * 0.64);
      setColor(cr, e.color);
      cairo_fill(cr);
    }
    // For a swatch entry, line and marker are both None, so this call and the next draw nothing.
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
  // Minus infinity lets the first tick that has a label and a finite position through.
  double lastEnd = -kInf;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    if (ticks[i].label.empty()) continue;
    const double pos = scale.toPixel(ticks[i].value);
    const double half = horizontal ? type.width(ticks[i].label, style) / 2 : style.size * 0.6;
    // Negating y makes positions increase up the axis, as they do to the right on the x axis, so
    // one test serves both; it expects the ticks in that order. With a font of 10 each label takes
    // 12: a tick at y = 300 spans -306 to -294, one at 290 starts at -296 and is dropped, and one
    // at 280 starts at -286, past the limit of -288, and is kept.
    const double lo = horizontal ? pos - half : -pos - half;  // y grows downward
    // At least 6 pixels stay free between labels. A dropped label leaves lastEnd alone, so it does
    // not push out the next one.
    if (lo >= lastEnd + 6) {
      keep[i] = true;
      lastEnd = lo + 2 * half;
    }
  }
  return keep;
}

// Which axis of a panel a step draws: the x axis along the bottom of the
// plot area, the y axis along its left side.
enum class Side { Bottom, Left };

// Light lines across the plot area at the major ticks of one axis.
void drawGrid(cairo_t* cr, const std::vector<Tick>& ticks, const PanelGeometry& g, Side side) {
  const double x0 = g.left, y0 = g.top, x1 = g.left + g.width, y1 = g.top + g.height;
  for (const Tick& t : ticks) {
    if (!t.major) continue;
    if (side == Side::Bottom) {
      // Rounded by crisp() just as in drawTicks, so that a grid line meets its tick exactly.
      strokeLine(cr, crisp(g.x.toPixel(t.value)), y0, crisp(g.x.toPixel(t.value)), y1, kGrid,
                 LineStyle::Solid, 1);
    } else {
      strokeLine(cr, x0, crisp(g.y.toPixel(t.value)), x1, crisp(g.y.toPixel(t.value)), kGrid,
                 LineStyle::Solid, 1);
    }
  }
}

// Outward ticks along one axis of the plot area and the labels that fit.
void drawTicks(cairo_t* cr, const Typesetter& type, const Styles& st, const Axis& axis,
               const std::vector<Tick>& ticks, const PanelGeometry& g, Side side) {
  const bool bottom = side == Side::Bottom;
  const Scale& scale = bottom ? g.x : g.y;
  const double edge = bottom ? g.top + g.height : g.left;
  // Runs parallel to ticks, one flag each. A tick whose label is dropped still gets its mark.
  const std::vector<bool> keep = labelsThatFit(ticks, scale, type, st.tick, bottom);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const double at = crisp(scale.toPixel(ticks[i].value));
    const double len = ticks[i].major ? kTickLength : kTickLength * 0.6;
    if (bottom) {
      strokeLine(cr, at, edge, at, edge + len, kAxis, LineStyle::Solid, 1);
    } else {
      strokeLine(cr, edge - len, at, edge, at, kAxis, LineStyle::Solid, 1);
    }
    if (!axis.tickLabels || !keep[i]) continue;
    if (bottom) {
      // The offset uses the full tick length for minor ticks as well, so all labels of the axis
      // line up.
      type.draw(ticks[i].label, at, edge + kTickLength + 3, st.tick, Anchor::Middle, Baseline::Below,
                kText);
    } else {
      type.draw(ticks[i].label, edge - kTickLength - 3, at, st.tick, Anchor::End, Baseline::Middle,
                kText);
    }
  }
}

// The shaded intervals, from edge to edge where an end is infinite.
void drawBands(cairo_t* cr, const Panel& p, const PanelGeometry& g) {
  const double x0 = g.left, y0 = g.top, x1 = g.left + g.width;
  for (const Band& b : p.bands) {
    // An infinite end is replaced by an edge of the plot area before it reaches the scale: with
    // the left edge at 50, a band from minus infinity to a value at pixel 120 becomes a box from
    // 50 to 120. Finite ends may lie outside the area, where the caller's clip cuts them off.
    const double a = std::isinf(b.from) ? (b.from < 0 ? x0 : x1) : g.x.toPixel(b.from);
    const double c = std::isinf(b.to) ? (b.to < 0 ? x0 : x1) : g.x.toPixel(b.to);
    if (!std::isfinite(a) || !std::isfinite(c)) continue;
    cairo_new_path(cr);
    // The smaller pixel and the absolute width allow an interval whose ends come in reverse order.
    cairo_rectangle(cr, std::min(a, c), y0, std::fabs(c - a), g.height);
    setColor(cr, b.fill);
    cairo_fill(cr);
  }
}

// Checks only that the position is finite; a line beyond the plot area is removed by the clip set
// in drawPlotArea.
void drawReferenceLines(cairo_t* cr, const Panel& p, const PanelGeometry& g) {
  const double x0 = g.left, y0 = g.top, x1 = g.left + g.width, y1 = g.top + g.height;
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
}

// Everything inside the plot area, clipped to it: bands, grid, reference
// lines, series.
void drawPlotArea(cairo_t* cr, const Panel& p, const PanelGeometry& g, const std::vector<Tick>& xt,
                  const std::vector<Tick>& yt) {
  cairo_new_path(cr);
  cairo_rectangle(cr, g.left, g.top, g.width, g.height);
  setColor(cr, kPlotArea);
  cairo_fill(cr);

  cairo_save(cr);
  // cairo_fill has used up the earlier path, so the rectangle is given again for the clip.
  cairo_rectangle(cr, g.left, g.top, g.width, g.height);
  cairo_clip(cr);
  // Painted from back to front: the series come last and lie over bands, grid and reference lines.
  drawBands(cr, p, g);
  if (p.x.grid) drawGrid(cr, xt, g, Side::Bottom);
  if (p.y.grid) drawGrid(cr, yt, g, Side::Left);
  drawReferenceLines(cr, p, g);
  for (const Series& s : p.series) drawSeries(cr, s, g);
  // Lifts the clip; ticks, axis labels and titles lie outside the plot area and would otherwise
  // vanish.
  cairo_restore(cr);
}

// The labels of the reference lines, inside the plot area by their line,
// and the text notes.
void drawLabelsAndNotes(const Typesetter& type, const Styles& st, const Panel& p,
                        const PanelGeometry& g) {
  const double x0 = g.left, y0 = g.top, x1 = g.left + g.width, y1 = g.top + g.height;
  for (const ReferenceLine& l : p.lines) {
    if (l.label.empty()) continue;
    if (l.orientation == ReferenceLine::Orientation::Horizontal) {
      const double y = g.y.toPixel(l.value);
      // No clip is in force here, so the label of a line outside the plot area has to be skipped
      // explicitly.
      if (!std::isfinite(y) || y < y0 || y > y1) continue;
      // Near the top edge there is no room above the line, so the label goes under it: with a note
      // font of 11, that holds for lines less than 15 below the edge.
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
    // Each coordinate is, on its own, either a fraction of the plot area or a data value.
    // Fractions of y count upward from the bottom, and a positive dy also moves the text up. In an
    // area starting at 50 and 400 wide, x = 0.25 lands at 150. Notes are not held to the plot
    // area.
    const double x = n.xInPlotArea ? x0 + n.x * g.width : g.x.toPixel(n.x);
    const double y = n.yInPlotArea ? y1 - n.y * g.height : g.y.toPixel(n.y);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    type.draw(n.text, x + n.dx, y - n.dy, n.bold ? st.noteBold : st.note, n.anchor, n.baseline,
              n.color);
  }
}

// The axes' labels and the panel's title, shortened to its column.
void drawAxisLabelsAndTitle(const Typesetter& type, const Styles& st, const Figure& f, int index,
                            const PanelGeometry& g) {
  const Panel& p = f.panels[index];
  // At least one column, since the count is used as a divisor below.
  const int cols = std::max(1, f.columns);
  // The left edge of the panel's grid cell: in a figure 900 wide with 3 columns, panel 4 is in
  // column 1 and starts at 300.
  const double cellLeft = (index % cols) * (f.width / cols);
  const double x0 = g.left, y0 = g.top, x1 = g.left + g.width, y1 = g.top + g.height;
  if (!p.x.label.empty()) {
    // Leaves room for the row of tick labels only when the axis shows them.
    const double below = kTickLength + (p.x.tickLabels ? st.tick.size + kGap : 0) + 4;
    type.draw(p.x.label, (x0 + x1) / 2, y1 + below, st.label, Anchor::Middle, Baseline::Below, kText);
  }
  if (!p.y.label.empty()) {
    // Placed from the cell's edge and not from the plot area, so the distance to the axis depends
    // on the geometry's left margin.
    type.draw(p.y.label, cellLeft + 8 + st.label.size * 0.8, (y0 + y1) / 2, st.label, Anchor::Middle,
              Baseline::Above, kText, -M_PI / 2);
  }
  if (!p.title.empty()) {
    const double room = cellLeft + f.width / cols - x0 - 4;
    type.draw(fitted(type, p.title, st.title, room), x0, y0 - kGap, st.title, Anchor::Start,
              Baseline::Above, kText);
  }
}

void drawPanel(cairo_t* cr, const Typesetter& type, const Styles& st, const Figure& f, int index,
               const PanelGeometry& g) {
  const Panel& p = f.panels[index];
  // Computed once and shared by the grid and the axis ticks, so the two cannot disagree.
  const std::vector<Tick> xt = g.x.ticks(p.x.ticks);
  const std::vector<Tick> yt = g.y.ticks(p.y.ticks);
  drawPlotArea(cr, p, g, xt, yt);
  drawLabelsAndNotes(type, st, p, g);

  // Axes: a frame, outward ticks, labels.
  cairo_new_path(cr);
  // The line runs through the outermost pixels of the area: with left 50 and width 400 it goes
  // from 50.5 to 449.5. It is drawn after the plot area so that the data does not cover it.
  cairo_rectangle(cr, crisp(g.left), crisp(g.top), std::round(g.width) - 1, std::round(g.height) - 1);
  setColor(cr, kAxis);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  drawTicks(cr, type, st, p.x, xt, g, Side::Bottom);
  drawTicks(cr, type, st, p.y, yt, g, Side::Left);
  drawAxisLabelsAndTitle(type, st, f, index, g);
  // Last, so that the legend lies over the data, the notes and the frame.
  drawLegend(cr, type, st, p, g);
}

}  // namespace

void drawFigure(cairo_t* cr, const Figure& f) {
  setFontOptions(cr);
  const Typesetter type(cr, f.fontFamily);
  const Styles st = stylesFor(f);
  // Adds to whatever path the context already holds, so the caller should pass one with an empty
  // path.
  cairo_rectangle(cr, 0, 0, f.width, f.height);
  setColor(cr, kBackground);
  cairo_fill(cr);
  if (!f.title.empty()) {
    type.draw(fitted(type, f.title, st.figureTitle, f.width - 16), 8, kGap, st.figureTitle,
              Anchor::Start, Baseline::Below, kText);
  }
  const std::vector<PanelGeometry> geometry = panelGeometry(f, type);
  // Entry i of the geometry belongs to panel i of the figure, and drawPanel uses the index to look
  // up the panel and its column.
  for (std::size_t i = 0; i < geometry.size(); ++i) {
    drawPanel(cr, type, st, f, static_cast<int>(i), geometry[i]);
  }
}

}  // namespace vrfb::plot
