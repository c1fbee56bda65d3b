// Drawing a figure with Cairo onto any surface: the background, the title
// and each panel (plot area, bands, grid, reference lines, series, notes,
// frame, ticks and their labels, axis labels, title, legend) where the
// layout puts it. Internal to the plot library: renderSvg and renderPng
// (plot/render.h) draw through it, so SVG and PNG show the same picture.
#pragma once

#include <cairo.h>

#include "plot/figure.h"

namespace vrfb::plot {

// Draws `figure` on `cr`. Cairo records any failure in the context's
// status, which the caller checks.
void drawFigure(cairo_t* cr, const Figure& figure);

}  // namespace vrfb::plot
