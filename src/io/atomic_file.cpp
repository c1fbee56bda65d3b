#include "io/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/free_format.h"
#include "io/interrupt_cleanup.h"

namespace vrfb::io {

namespace {

// The record of the calling thread; set and restored only by ScopedWriteFailure.
thread_local std::optional<WriteFailure>* recorded = nullptr;

// The message of a failure whose reason is errno, recorded for the scope.
std::string systemError(const char* what, const std::filesystem::path& file) {
  const int reason = errno;
  if (recorded != nullptr && !*recorded) *recorded = WriteFailure{file, reason};
  return std::string(what) + " \"" + escaped(file.string()) + "\" (" + std::strerror(reason) + ")";
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Writes all of `bytes` to fd; false with errno set when a write fails.
bool writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int reason = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return reason;
}

std::string temporarySibling(const std::filesystem::path& target, int attempt) {
  return target.string() + ".tmp" + std::to_string(static_cast<long>(::getpid())) +
         (attempt > 0 ? "-" + std::to_string(attempt) : std::string());
}

bool isTemporarySiblingOf(std::string_view candidate, std::string_view name) {
  constexpr std::string_view kTmp = ".tmp";
  if (candidate.substr(0, name.size()) != name) return false;
  candidate.remove_prefix(name.size());
  if (candidate.substr(0, kTmp.size()) != kTmp) return false;
  candidate.remove_prefix(kTmp.size());
  const std::size_t dash = candidate.find('-');
  if (dash == std::string_view::npos) return allDigits(candidate);
  return allDigits(candidate.substr(0, dash)) && allDigits(candidate.substr(dash + 1));
}

ScopedWriteFailure::ScopedWriteFailure(std::optional<WriteFailure>& failure)
    : previous_(recorded) {
  recorded = &failure;
}

ScopedWriteFailure::~ScopedWriteFailure() { recorded = previous_; }

std::optional<std::string> writeFileAtomically(const std::filesystem::path& target,
                                               std::string_view bytes) {
  // A new file of this process's own in the same folder, so that the rename
  // stays within one file system and is atomic. O_EXCL never reuses or
  // follows anything already there (a leftover of a killed run, a link).
  // Registered before it is made, so that an interrupt at any moment
  // removes it.
  std::string temp;
  std::optional<ScopedLeftover> leftover;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = temporarySibling(target, attempt);
    leftover.emplace(temp, Leftover::File);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt + 1 == kTemporaryAttempts)) {
      return systemError("cannot write", target);
    }
  }
  // On disk before the rename: otherwise a crash could leave the new name
  // pointing at an empty file.
  std::string message;
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0) message = systemError("cannot write", target);
  if (::close(fd) != 0 && message.empty()) message = systemError("cannot write", target);
  if (message.empty() && std::rename(temp.c_str(), target.c_str()) != 0) {
    message = systemError("cannot replace", target);
  }
  if (message.empty()) return std::nullopt;
  ::unlink(temp.c_str());
  return message;
}

}  // namespace vrfb::io
