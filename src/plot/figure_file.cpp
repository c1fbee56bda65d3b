/*
 * Renders a figure in memory, then hands the finished bytes to the atomic writer, so a drawing
 * failure returns before the path is touched.
 */
#include "plot/figure_file.h"

#include "io/atomic_file.h"
#include "io/free_format.h"

namespace vrfb::plot {

std::optional<std::string> writeFigure(const Figure& figure, const std::filesystem::path& path,
                                       Format format, double scale) {
  std::string bytes;
  return writeFigure(figure, path, format, scale, bytes);
}

std::optional<std::string> writeFigure(const Figure& figure, const std::filesystem::path& path,
                                       Format format, double scale, std::string& bytes) {
  Rendering drawn = format == Format::Svg ? renderSvg(figure) : renderPng(figure, scale);
  // Moved before the error check, so the caller's old contents are replaced on failure too.
  bytes = std::move(drawn.bytes);
  if (drawn.error) {
    return "cannot write \"" + io::escaped(path.string()) + "\" (" + io::escaped(*drawn.error) + ")";
  }
  return io::writeFileAtomically(path, bytes);
}

}  // namespace vrfb::plot
