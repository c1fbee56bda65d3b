// Cairo objects owned by the renderer, released when their owner goes, and
// the colour setting every drawing step shares. Internal to the plot
// library.
#pragma once

#include <cairo.h>

#include <memory>

#include "plot/figure.h"

namespace vrfb::plot {

struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

inline void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

}  // namespace vrfb::plot
