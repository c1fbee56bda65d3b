// Writing a figure to a file: drawn (plot/render.h), then written
// atomically (io/atomic_file.h), so that a reader never sees a half-written
// picture.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "plot/figure.h"
#include "plot/render.h"

namespace vrfb::plot {

// Renders the figure and writes it to `path`. Returns a message naming the
// file when this fails, and nothing is thrown: 'cannot write "<path>"
// (<step>: <reason>)' when the figure cannot be drawn (the steps of
// plot/render.h), otherwise the messages of io::writeFileAtomically
// ('cannot write "<path>" (<reason>)', 'cannot replace "<path>" (<reason>)').
// The path is shown escaped (io::escaped). `path` is unchanged on failure.
[[nodiscard]] std::optional<std::string> writeFigure(const Figure& figure,
                                                     const std::filesystem::path& path,
                                                     Format format, double scale = 1.0);
// The same, handing back in `bytes` what it drew (empty when it could not
// draw it), for use elsewhere without drawing it again.
[[nodiscard]] std::optional<std::string> writeFigure(const Figure& figure,
                                                     const std::filesystem::path& path,
                                                     Format format, double scale,
                                                     std::string& bytes);

}  // namespace vrfb::plot
