#include "io/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/free_format.h"

namespace vrfb::io {

namespace {

std::string systemError(const char* what, const std::filesystem::path& file) {
  return std::string(what) + " \"" + escaped(file.string()) + "\" (" + std::strerror(errno) + ")";
}

}  // namespace

std::optional<std::string> writeFileAtomically(const std::filesystem::path& target,
                                               std::string_view bytes) {
  // A new file of this process's own in the same folder, so that the rename
  // stays within one file system and is atomic. O_EXCL never reuses or
  // follows anything already there (a leftover of a killed run, a link).
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = target.string() + ".tmp" + std::to_string(static_cast<long>(::getpid())) +
           (attempt > 0 ? "-" + std::to_string(attempt) : std::string());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 99)) return systemError("cannot write", target);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string message = systemError("cannot write", target);
      ::close(fd);
      ::unlink(temp.c_str());
      return message;
    }
    done += static_cast<std::size_t>(n);
  }
  // On disk before the rename: otherwise a crash could leave the new name
  // pointing at an empty file.
  const bool synced = ::fsync(fd) == 0;
  std::string message = synced ? std::string() : systemError("cannot write", target);
  if (::close(fd) != 0 && synced) message = systemError("cannot write", target);
  if (!message.empty()) {
    ::unlink(temp.c_str());
    return message;
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    message = systemError("cannot replace", target);
    ::unlink(temp.c_str());
    return message;
  }
  return std::nullopt;
}

}  // namespace vrfb::io
