// Writing a whole file so that it is never seen half-written: the result
// file, the files of the report folder, the figures.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vrfb::io {

// Writes `bytes` to a new temporary file beside `target` (its name plus
// ".tmp" and the process number), flushes it to disk and renames it over
// `target`: `target` is at every moment either its earlier content, whole,
// or the new one, whole. Returns a message naming `target` when this fails:
// 'cannot write "<target>" (<reason>)' when the temporary file cannot be
// created or written (a folder without write permission, a full disk),
// 'cannot replace "<target>" (<reason>)' when the rename fails (a folder of
// that name). `target` is then unchanged and no temporary file is left.
[[nodiscard]] std::optional<std::string> writeFileAtomically(const std::filesystem::path& target,
                                                             std::string_view bytes);

}  // namespace vrfb::io
