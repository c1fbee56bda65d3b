// Text set with Cairo: the sizes of a figure's texts, their widths, and
// drawing them at an anchor point. The layout measures with it and the
// drawing draws with it, on surfaces with the same font settings, so that
// SVG and PNG get the same layout. Internal to the plot library.
#pragma once

#include <cairo.h>

#include <string>

#include "plot/figure.h"

namespace vrfb::plot {

// The same font settings on every surface, so that text has the same
// metrics in SVG and PNG and the layout is the same.
void setFontOptions(cairo_t* cr);

struct TextStyle {
  double size = 12;
  bool bold = false;
};

// The styles of a figure's texts, from its font size.
struct Styles {
  TextStyle label, tick, title, figureTitle, legend, note, noteBold;
};
Styles stylesFor(const Figure& f);

// Measures and draws text in one font family on one Cairo context. Text is
// shown as shownText() makes it (plot/shown_text.h): bytes that are not
// valid UTF-8 would put the context into an error state.
class Typesetter {
 public:
  Typesetter(cairo_t* cr, std::string family) : cr_(cr), family_(std::move(family)) {}

  // The advance width of `text` in `style`.
  double width(const std::string& text, const TextStyle& style) const;

  // Draws `text` with its anchor point at (x, y); `angle` in radians turns
  // it about that point (-π/2: reading upward).
  void draw(const std::string& text, double x, double y, const TextStyle& style, Anchor anchor,
            Baseline baseline, const Color& color, double angle = 0) const;

 private:
  void select(const TextStyle& style) const;

  cairo_t* cr_;
  std::string family_;
};

// `text`, shortened with an ellipsis at the end (whole UTF-8 characters)
// until it is at most `maxWidth` wide.
std::string fitted(const Typesetter& type, std::string text, const TextStyle& style, double maxWidth);

}  // namespace vrfb::plot
