// Writing a whole file so that it is never seen half-written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vrfb::plot {

// Writes `bytes` to a new temporary file beside `target`, flushes it to
// disk and renames it over `target`: `target` is at every moment either its
// earlier content, whole, or the new one. Returns a message when this fails,
// 'cannot write "<target>" (<reason>)' or 'cannot replace "<target>"
// (<reason>)'; `target` is then unchanged and no temporary file is left.
[[nodiscard]] std::optional<std::string> writeFileAtomically(const std::filesystem::path& target,
                                                             std::string_view bytes);

}  // namespace vrfb::plot
