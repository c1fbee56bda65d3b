// The SVG documents the renderer writes, and their preparation for an HTML
// page: stable names for Cairo's surfaces, every id of a figure prefixed so
// that several figures can stand on one page, and text escaped for XML.
// Nothing here fails or throws (but for memory running out).
#pragma once

#include <string>

namespace vrfb::plot {

// Cairo numbers its surfaces across the whole process, and the SVG names its
// drawing after that number; this renumbers the names in the order they
// appear, so that a figure gives the same bytes however many were drawn
// before it.
std::string renumberSurfaces(const std::string& svg);

// An SVG document made fit to stand inside an HTML page beside others: the
// XML declaration removed, every id (and every reference to one) prefixed
// with `idPrefix` so that the glyphs and clips of two figures cannot mix,
// the size made to follow the page's width, and `description` (escaped)
// given as the picture's accessible name.
std::string svgForHtml(const std::string& svg, const std::string& idPrefix,
                       const std::string& description);

// Text made safe inside XML and HTML element content and attribute values:
// first shownText() (plot/shown_text.h: control bytes and bytes that are
// not valid UTF-8 as \xNN), then &, <, >, " and ' as character references.
std::string escapeXml(const std::string& text);

}  // namespace vrfb::plot
