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
// or the new one, whole. The temporary file is registered for removal on an
// interrupt (io/interrupt_cleanup.h) while it exists. Returns a message
// naming `target` (io::escaped) when this fails:
// 'cannot write "<target>" (<reason>)' when the temporary file cannot be
// created or written (a folder without write permission, a full disk),
// 'cannot replace "<target>" (<reason>)' when the rename fails (a folder of
// that name). `target` is then unchanged and no temporary file is left.
[[nodiscard]] std::optional<std::string> writeFileAtomically(const std::filesystem::path& target,
                                                             std::string_view bytes);

// Flushes a folder's entries to disk (the names a rename put there), so
// that a file written atomically into it stays after a power loss too.
// Returns 0 or the reason (an errno value).
int syncFolder(const std::filesystem::path& folder);

// The name of a temporary sibling of `target`: its path plus ".tmp", the
// process number and, for attempt > 0, "-" and the attempt ("out.tmp4242",
// "out.tmp4242-1"), tried in turn until one can be made exclusively.
std::string temporarySibling(const std::filesystem::path& target, int attempt);
// The most attempts a writer makes before it gives up (each name taken).
inline constexpr int kTemporaryAttempts = 100;

// Whether a file name is one temporarySibling() gives for `name`: name,
// ".tmp", digits, optionally "-" and digits. A leftover of a run that was
// killed before it could remove it.
bool isTemporarySiblingOf(std::string_view candidate, std::string_view name);

// What failed in a write: the file and the reason (an errno value).
struct WriteFailure {
  std::filesystem::path file;
  int error = 0;
};

// While the scope lives, the first failure of writeFileAtomically on the
// calling thread is recorded in `failure` (left as it is when nothing
// fails), so that a caller that writes through other code (the figures)
// can word its own message. Other threads are not affected; scopes nest.
class ScopedWriteFailure {
 public:
  explicit ScopedWriteFailure(std::optional<WriteFailure>& failure);
  ~ScopedWriteFailure();
  ScopedWriteFailure(const ScopedWriteFailure&) = delete;
  ScopedWriteFailure& operator=(const ScopedWriteFailure&) = delete;

 private:
  std::optional<WriteFailure>* previous_;
};

}  // namespace vrfb::io
