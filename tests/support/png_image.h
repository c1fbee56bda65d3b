// Reading a PNG back (with Cairo) to look at its pixels.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vrfb::test {

// Decodes a PNG from memory or disk into a Cairo surface and hands out single pixels as 0 to 255
// channel values. Both factories go through one private constructor, which throws unless decoding
// succeeded; the resulting object owns its surface.
struct Rgb {
  int r = 0, g = 0, b = 0;
  int saturation() const;  // largest minus smallest channel
};
inline int Rgb::saturation() const {
  // For {200, 50, 120} hi is 200 and lo is 50, giving 150; a grey gives 0.
  const int hi = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const int lo = r < g ? (r < b ? r : b) : (g < b ? g : b);
  return hi - lo;
}

class PngImage {
 public:
  // From the bytes of a PNG file.
  static PngImage fromBytes(const std::string& bytes) {
    struct Reader {
      const std::string* bytes;
      std::size_t at;
    } reader{&bytes, 0};
    // Captures nothing, so it converts to the plain function pointer Cairo takes; the read
    // position travels in the closure.
    auto read = [](void* closure, unsigned char* data, unsigned int length) {
      auto* r = static_cast<Reader*>(closure);
      // A request past the end copies nothing, so truncated bytes surface as the constructor's
      // exception.
      if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
      std::memcpy(data, r->bytes->data() + r->at, length);
      r->at += length;
      return CAIRO_STATUS_SUCCESS;
    };
    return PngImage(cairo_image_surface_create_from_png_stream(read, &reader));
  }
  static PngImage fromFile(const std::string& path) {
    return PngImage(cairo_image_surface_create_from_png(path.c_str()));
  }

  ~PngImage() { cairo_surface_destroy(surface_); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
  // The source is left null, which cairo_surface_destroy ignores.
  PngImage(PngImage&& other) noexcept : surface_(other.surface_) { other.surface_ = nullptr; }
  PngImage& operator=(PngImage&&) = delete;

  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }

  // The colour at pixel (x, y) over white (PNGs of figures are opaque).
  Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) throw std::out_of_range("pixel");
    const unsigned char* row = cairo_image_surface_get_data(surface_) +
                               static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_);
    std::uint32_t p;
    // Pixels are native-endian 32-bit words, so 0xff336699 gives 51, 102, 153 on either byte
    // order.
    std::memcpy(&p, row + 4 * x, 4);
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
            static_cast<int>(p & 0xff)};
  }

 private:
  explicit PngImage(cairo_surface_t* s) : surface_(s) {
    // Cairo reports failure through the surface's status, not a null pointer. Throwing here skips
    // the destructor, hence the explicit destroy.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      const std::string why = cairo_status_to_string(cairo_surface_status(s));
      cairo_surface_destroy(s);
      throw std::runtime_error("cannot read the PNG: " + why);
    }
    cairo_surface_flush(s);
  }
  cairo_surface_t* surface_;
};

}  // namespace vrfb::test
