// Where a figure's panels lie on the page, and the scales that map their
// data into them. The layout is a function of the figure and the machine's
// fonts only (tick labels and titles are measured), so the same figure is
// always laid out the same on one machine.
//
// Each axis shows the range of its data (the points of its series that can
// be drawn, its reference lines and bands), widened by the axis's padding,
// joined over the panels of its group, with the axis's fixed ends where it
// has them, and made drawable (plot/scale.h, drawableRange): degenerate
// data never give a range the ticks cannot be placed on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plot/figure.h"
#include "plot/scale.h"

namespace vrfb::plot {

// Where a panel's plot area lies on the page (pixels from the top left of
// the figure, before any PNG scale factor) and the scales that map data
// values into it.
struct PanelGeometry {
  double left = 0, top = 0, width = 0, height = 0;
  Scale x, y;
};

// The layout of a figure, or why there is none.
struct Layout {
  std::vector<PanelGeometry> panels;  // in the order of figure.panels; empty on failure
  std::optional<std::string> error;   // unset on success, e.g. "measuring the text: out of memory"
};

// The geometry of every panel. Fails only when Cairo cannot measure text
// (memory running out); nothing is thrown.
Layout layout(const Figure& figure);

// The number of rows of panels the figure is laid out in.
int panelRows(const Figure& figure);

class Typesetter;
// The geometry of every panel, with text measured by `type` (for the
// renderer, which measures on the surface it draws on).
std::vector<PanelGeometry> panelGeometry(const Figure& figure, const Typesetter& type);

}  // namespace vrfb::plot
