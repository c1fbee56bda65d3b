// The description of a figure: panels on a grid, each with axes, data
// series, reference lines, shaded intervals, text notes and a legend.
//
// A figure is plain data: build it, then hand it to the renderer
// (plot/render.h), which lays it out and draws it to SVG or PNG. Nothing
// here knows what the data mean.
//
// Coordinates are data values unless said otherwise. A NaN in a series
// breaks its line; values a log axis cannot show (zero, negative) are left
// out. Everything is drawn clipped to the panel's plot area, except text
// notes, which may reach into the margins.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plot/scale.h"

namespace vrfb::plot {

struct Color {
  double r = 0, g = 0, b = 0;  // 0 to 1
  double a = 1;                // opacity
};

// 0xRRGGBB, with an opacity.
constexpr Color rgb(unsigned hex, double alpha = 1.0) {
  return {((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0,
          alpha};
}

// Eight colours that stay distinguishable for the common forms of colour
// blindness; categorical(i) cycles through them, starting with blue.
Color categorical(int i);

enum class LineStyle { None, Solid, Dashed, Dotted };
enum class Marker { None, Circle, Square, Diamond, Triangle };

struct Series {
  std::string label;  // legend entry; empty: not in the legend
  std::vector<double> x, y;
  Color color;
  LineStyle line = LineStyle::Solid;
  double lineWidth = 1.5;
  Marker marker = Marker::None;
  double markerSize = 3.0;  // radius in pixels
  bool hollow = false;      // markers as outlines on white
};

// A line across the whole plot area at one value, with an optional label
// written along it near the right (horizontal) or top (vertical) end.
struct ReferenceLine {
  enum class Orientation { Horizontal, Vertical };
  Orientation orientation = Orientation::Horizontal;
  double value = 0;
  Color color = rgb(0x555555);
  LineStyle style = LineStyle::Dashed;
  double lineWidth = 1.2;
  std::string label;    // shown on the line itself
  std::string legend;   // legend entry; empty: not in the legend
};

// A shaded interval of x values over the full height of the plot area.
// Either end may be infinite: the shading then reaches the edge.
struct Band {
  double from = 0, to = 0;
  Color fill = rgb(0x0072b2, 0.15);
  std::string legend;  // legend entry; empty: not in the legend
};

// Where a text note is anchored, relative to its point.
enum class Anchor { Start, Middle, End };
enum class Baseline { Above, Middle, Below };

// A text note. Each coordinate is a data value, or with the matching
// `...InPlotArea` flag a fraction of the plot area (0 left/bottom, 1
// right/top). The offsets move it by pixels (dy > 0 is up).
struct Note {
  double x = 0, y = 0;
  bool xInPlotArea = false, yInPlotArea = false;
  std::string text;
  Color color = rgb(0x222222);
  Anchor anchor = Anchor::Start;
  Baseline baseline = Baseline::Middle;
  double dx = 0, dy = 0;
  bool bold = false;
};

struct Axis {
  std::string label;
  ScaleKind scale = ScaleKind::Linear;
  std::optional<double> min, max;  // fixed ends; otherwise from the data
  double padding = 0.04;           // fraction of the span added at each end
  int ticks = 5;                   // about this many intervals between ticks
  bool grid = true;                // light lines at the major ticks
  bool tickLabels = true;
};

enum class LegendPosition { None, Auto, TopLeft, TopRight, BottomLeft, BottomRight };

struct Panel {
  std::string title;
  Axis x, y;
  std::vector<Band> bands;
  std::vector<ReferenceLine> lines;
  std::vector<Series> series;
  std::vector<Note> notes;
  // Auto takes the corner where the legend covers the fewest data points.
  LegendPosition legend = LegendPosition::Auto;
  // Panels with the same group number (>= 0) share that axis's range: the
  // union of their data ranges, or the fixed ends of the first that has them.
  int xGroup = -1, yGroup = -1;
};

struct Figure {
  double width = 800, height = 500;  // pixels (1 px = 1 unit of the SVG)
  std::string title;                 // above all panels; empty: none
  int columns = 1;                   // panels fill the grid row by row
  std::vector<Panel> panels;
  std::vector<double> rowHeights;    // relative; empty: equal rows
  std::string fontFamily = "sans-serif";
  double fontSize = 12;              // tick labels are a little smaller
};

}  // namespace vrfb::plot
