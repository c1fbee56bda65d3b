/*
 * Draws a figure through drawFigure() onto a Cairo surface, SVG stream or pixel image, and returns
 * the encoded bytes or a message naming the step that failed. Cairo reports errors through
 * statuses, which are checked between the stages; std::bad_alloc is turned into the same kind of
 * message by renderSvg() and renderPng(), the entry points.
 */
#include "plot/render.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <new>

#include "plot/cairo_handles.h"
#include "plot/drawing.h"
#include "plot/svg.h"

namespace vrfb::plot {

namespace {

// The largest image side Cairo can make.
constexpr double kLargestImageSide = 32767;

// Cairo's output callback: the bytes go into a string. Memory running out
// is reported to Cairo as its own status, so that no exception passes
// through Cairo's frames.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    return CAIRO_STATUS_NO_MEMORY;
  }
  return CAIRO_STATUS_SUCCESS;
}

Rendering failure(const char* step, cairo_status_t status) {
  return {{}, std::string(step) + ": " + cairo_status_to_string(status)};
}

Rendering drawSvg(const Figure& figure) {
  // Declared before the surface so that it outlives it: Cairo may still write through the callback
  // while the surface is destroyed.
  std::string bytes;
  SurfacePtr surface(
      cairo_svg_surface_create_for_stream(appendBytes, &bytes, figure.width, figure.height));
  cairo_svg_surface_restrict_to_version(surface.get(), CAIRO_SVG_VERSION_1_1);
  cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
  {
    ContextPtr cr(cairo_create(surface.get()));
    drawFigure(cr.get(), figure);
    if (const cairo_status_t s = cairo_status(cr.get()); s != CAIRO_STATUS_SUCCESS) {
      return failure("drawing the SVG", s);
    }
  }
  // Finishing sends the remaining output to appendBytes, so `bytes` is complete only afterwards,
  // and a failure there shows up in the surface's status.
  cairo_surface_finish(surface.get());
  if (const cairo_status_t s = cairo_surface_status(surface.get()); s != CAIRO_STATUS_SUCCESS) {
    return failure("writing the SVG", s);
  }
  return {renumberSurfaces(bytes), std::nullopt};
}

Rendering drawPng(const Figure& figure, double scale) {
  const double width = figure.width * scale, height = figure.height * scale;
  // Written as a negated condition so that NaN is refused too. The bounds match the rounding
  // below: 0.5 becomes 1 and 32767.4 becomes 32767, while 32767.5 is refused.
  if (!(width >= 0.5 && width < kLargestImageSide + 0.5 && height >= 0.5 &&
        height < kLargestImageSide + 0.5)) {
    return failure("making the image", CAIRO_STATUS_INVALID_SIZE);
  }
  const int w = static_cast<int>(std::lround(width));
  const int h = static_cast<int>(std::lround(height));
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (const cairo_status_t s = cairo_surface_status(surface.get()); s != CAIRO_STATUS_SUCCESS) {
    return failure("making the image", s);
  }
  {
    ContextPtr cr(cairo_create(surface.get()));
    // Drawing keeps using figure pixels; 800 by 500 at scale 2 fills a 1600 by 1000 image.
    cairo_scale(cr.get(), scale, scale);
    drawFigure(cr.get(), figure);
    if (const cairo_status_t s = cairo_status(cr.get()); s != CAIRO_STATUS_SUCCESS) {
      return failure("drawing the image", s);
    }
  }
  cairo_surface_flush(surface.get());
  std::string bytes;
  if (const cairo_status_t s = cairo_surface_write_to_png_stream(surface.get(), appendBytes, &bytes);
      s != CAIRO_STATUS_SUCCESS) {
    return failure("encoding the PNG", s);
  }
  return {std::move(bytes), std::nullopt};
}

}  // namespace

Rendering renderSvg(const Figure& figure) {
  try {
    return drawSvg(figure);
  } catch (const std::bad_alloc&) {
    return failure("drawing the SVG", CAIRO_STATUS_NO_MEMORY);
  }
}

Rendering renderPng(const Figure& figure, double scale) {
  try {
    return drawPng(figure, scale);
  } catch (const std::bad_alloc&) {
    return failure("drawing the image", CAIRO_STATUS_NO_MEMORY);
  }
}

}  // namespace vrfb::plot
