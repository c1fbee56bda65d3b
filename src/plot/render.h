// Draws a figure with Cairo, to SVG or PNG, from one piece of drawing code
// (plot/drawing.h): the two formats show the same picture, laid out as
// plot/layout.h describes.
//
// The output is a function of the figure and the machine's fonts only, so
// the same figure always gives the same bytes on one machine. Text is set
// in the figure's font family (by default the machine's sans-serif font).
//
// Failures come back as values, never as exceptions: a Cairo status other
// than success (at any step, memory running out included) gives a message
// naming the step and Cairo's reason.
#pragma once

#include <optional>
#include <string>

#include "plot/figure.h"

namespace vrfb::plot {

enum class Format { Svg, Png };

// What drawing a figure produced: its bytes, or why there are none.
struct Rendering {
  std::string bytes;                 // the SVG document (UTF-8 text) or the PNG image; empty on failure
  std::optional<std::string> error;  // unset on success; otherwise the step and the reason,
                                     // e.g. "drawing the SVG: out of memory"
};

// The SVG document of the figure. Steps named in a failure: "drawing the
// SVG", "writing the SVG".
Rendering renderSvg(const Figure& figure);

// The PNG image of the figure, `scale` pixels per figure pixel (the image
// is round(width·scale) × round(height·scale) pixels). Steps named in a
// failure: "making the image" (also for a size that is not a whole number
// of pixels from 1 to 32767 each way), "drawing the image", "encoding the
// PNG".
Rendering renderPng(const Figure& figure, double scale = 1.0);

}  // namespace vrfb::plot
