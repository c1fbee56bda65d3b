#include "plot/typesetter.h"

#include "plot/cairo_handles.h"
#include "plot/shown_text.h"

namespace vrfb::plot {

void setFontOptions(cairo_t* cr) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

Styles stylesFor(const Figure& f) {
  const double s = f.fontSize;
  return {{s, false},       {s * 0.9, false}, {s, true},
          {s * 1.2, true},  {s * 0.9, false}, {s * 0.9, false}, {s * 0.9, true}};
}

void Typesetter::select(const TextStyle& style) const {
  cairo_select_font_face(cr_, family_.c_str(), CAIRO_FONT_SLANT_NORMAL,
                         style.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, style.size);
}

double Typesetter::width(const std::string& text, const TextStyle& style) const {
  if (text.empty()) return 0;
  select(style);
  cairo_text_extents_t extents;
  cairo_text_extents(cr_, shownText(text).c_str(), &extents);
  return extents.x_advance;
}

void Typesetter::draw(const std::string& text, double x, double y, const TextStyle& style,
                      Anchor anchor, Baseline baseline, const Color& color, double angle) const {
  if (text.empty()) return;
  const double w = width(text, style);
  double ox = 0;
  if (anchor == Anchor::Middle) ox = -w / 2;
  if (anchor == Anchor::End) ox = -w;
  // Offsets from the anchor to the baseline, from the size of capitals
  // and descenders of a sans-serif face.
  double oy = 0.36 * style.size;
  if (baseline == Baseline::Above) oy = -0.25 * style.size;
  if (baseline == Baseline::Below) oy = 0.95 * style.size;
  cairo_save(cr_);
  cairo_translate(cr_, x, y);
  cairo_rotate(cr_, angle);
  setColor(cr_, color);
  cairo_move_to(cr_, ox, oy);
  cairo_show_text(cr_, shownText(text).c_str());
  cairo_new_path(cr_);
  cairo_restore(cr_);
}

std::string fitted(const Typesetter& type, std::string text, const TextStyle& style, double maxWidth) {
  if (type.width(text, style) <= maxWidth) return text;
  while (!text.empty()) {
    // Drop the last character: its continuation bytes, then its lead byte.
    std::size_t n = text.size() - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
    text.erase(n);
    if (type.width(text + "…", style) <= maxWidth) return text + "…";
  }
  return text;
}

}  // namespace vrfb::plot

#if defined(__SANITIZE_ADDRESS__)
// The font lookup keeps a few hundred bytes of fontconfig's patterns in
// Cairo's process-wide font cache until the process ends; the leak checker
// would report them in every program that draws text. They are not
// allocated per figure, so nothing grows.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
