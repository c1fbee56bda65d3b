// A figure drawn in a test, which must draw: its panels' geometry, its PNG
// image and its SVG document, a failure reported as a test failure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plot/layout.h"
#include "plot/render.h"
#include "support/png_image.h"

namespace vrfb::test {

inline std::vector<plot::PanelGeometry> panels(const plot::Figure& f) {
  plot::Layout l = plot::layout(f);
  EXPECT_EQ(l.error, std::nullopt);
  return l.panels;
}

inline PngImage png(const plot::Figure& f, double scale = 1) {
  const plot::Rendering r = plot::renderPng(f, scale);
  EXPECT_EQ(r.error, std::nullopt);
  return PngImage::fromBytes(r.bytes);
}

inline std::string svg(const plot::Figure& f) {
  plot::Rendering r = plot::renderSvg(f);
  EXPECT_EQ(r.error, std::nullopt);
  return std::move(r.bytes);
}

}  // namespace vrfb::test
