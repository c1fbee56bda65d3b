// Lays a figure out and draws it with Cairo, to SVG or PNG, from one piece
// of drawing code: the two formats show the same picture.
//
// The layout is a function of the figure and the machine's fonts only, so
// the same figure always gives the same bytes on one machine. Text is set
// in the figure's font family (by default the machine's sans-serif font).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plot/figure.h"
#include "plot/scale.h"

namespace vrfb::plot {

enum class Format { Svg, Png };

// Where a panel's plot area lies on the page (pixels from the top left of
// the figure, before any PNG scale factor) and the scales that map data
// values into it.
struct PanelGeometry {
  double left = 0, top = 0, width = 0, height = 0;
  Scale x, y;
};

// The geometry of every panel, in the order of figure.panels.
std::vector<PanelGeometry> layout(const Figure& figure);

// The number of rows of panels the figure is laid out in.
int panelRows(const Figure& figure);

// The SVG document of the figure (UTF-8 text).
std::string renderSvg(const Figure& figure);

// The PNG image of the figure, `scale` pixels per figure pixel (the image
// is round(width·scale) × round(height·scale) pixels).
std::string renderPng(const Figure& figure, double scale = 1.0);

// Renders the figure and writes it to `path` atomically (see
// io/atomic_file.h). Returns a message naming the file when this fails.
[[nodiscard]] std::optional<std::string> writeFigure(const Figure& figure,
                                                     const std::filesystem::path& path,
                                                     Format format, double scale = 1.0);
// The same, handing back in `bytes` what it drew, for use elsewhere without
// drawing it again.
[[nodiscard]] std::optional<std::string> writeFigure(const Figure& figure,
                                                     const std::filesystem::path& path,
                                                     Format format, double scale,
                                                     std::string& bytes);

// An SVG document made fit to stand inside an HTML page beside others: the
// XML declaration removed, every id (and every reference to one) prefixed
// with `idPrefix` so that the glyphs and clips of two figures cannot mix,
// the size made to follow the page's width, and `description` (escaped)
// given as the picture's accessible name.
std::string svgForHtml(const std::string& svg, const std::string& idPrefix,
                       const std::string& description);

// Text made safe inside XML and HTML element content and attribute values.
std::string escapeXml(const std::string& text);

}  // namespace vrfb::plot
