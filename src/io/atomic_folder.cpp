#include "io/atomic_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/atomic_file.h"

namespace vrfb::io {

namespace {

// Flushes a folder's entries to disk; 0 or the reason.
int flushFolder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int reason = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return reason;
}

std::filesystem::path parentOf(const std::filesystem::path& target) {
  const std::filesystem::path parent = target.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// A name beside `target` that nothing has: "<target>.old<pid>" or with
// "-<attempt>"; empty when all are taken.
std::filesystem::path freeAsideName(const std::filesystem::path& target) {
  const std::string prefix = target.string() + ".old" + std::to_string(static_cast<long>(::getpid()));
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string name = attempt > 0 ? prefix + "-" + std::to_string(attempt) : prefix;
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
  }
  return {};
}

}  // namespace

FreshFolder::FreshFolder(const std::filesystem::path& target) {
  // Registered before it is made, so that an interrupt at any moment
  // removes it; made exclusively, so that nothing already there is reused.
  for (int attempt = 0;; ++attempt) {
    const std::string name = temporarySibling(target, attempt);
    leftover_.emplace(name, Leftover::Folder);
    if (::mkdir(name.c_str(), 0777) == 0) {
      path_ = name;
      return;
    }
    error_ = errno;
    leftover_.reset();
    if (error_ != EEXIST || attempt + 1 == kTemporaryAttempts) return;
    error_ = 0;
  }
}

FreshFolder::~FreshFolder() {
  if (!path_.empty() && !placed_) removeFolderAndEntries(path_.c_str());
  leftover_.reset();
}

int FreshFolder::swapInto(const std::filesystem::path& target, Swap swap, bool& exchanged) {
  exchanged = false;
  if (swap == Swap::Exchange) {
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      exchanged = true;  // the earlier content is now under the fresh name, still registered
      return 0;
    }
    if (errno == ENOENT) return ::rename(path_.c_str(), target.c_str()) == 0 ? 0 : errno;
    // A file system that cannot exchange says EINVAL (or, on an old
    // kernel, ENOSYS): the two renames below do it in two steps.
    if (errno != EINVAL && errno != ENOSYS) return errno;
  }
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno;
    return ::rename(path_.c_str(), target.c_str()) == 0 ? 0 : errno;
  }
  const std::filesystem::path aside = freeAsideName(target);
  if (aside.empty()) return EEXIST;
  // Neither rename is cut off from the other by an interrupt; the earlier
  // content, once aside, is what an interrupt removes.
  const ScopedInterruptsHeld held;
  if (::rename(target.c_str(), aside.c_str()) != 0) return errno;
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    const int reason = errno;
    ::rename(aside.c_str(), target.c_str());
    return reason;
  }
  path_ = aside;
  leftover_.emplace(aside.string(), Leftover::Folder);
  exchanged = true;
  return 0;
}

int FreshFolder::replace(const std::filesystem::path& target, Swap swap) {
  if (const int reason = flushFolder(path_)) return reason;
  bool exchanged = false;
  if (const int reason = swapInto(target, swap, exchanged)) return reason;
  // From here the new content is the target's: a failure below leaves it in place.
  placed_ = true;
  flushFolder(parentOf(target));
  if (!exchanged) {
    leftover_.reset();
    return 0;
  }
  // path_ now names the earlier content.
  const int reason = removeFolderAndEntries(path_.c_str()) ? 0 : errno;
  leftover_.reset();
  if (reason != 0) removalLeft_ = path_;
  return reason;
}

}  // namespace vrfb::io
