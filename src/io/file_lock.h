// An exclusive lock on a file, held while the object lives: for a folder
// that one process at a time may work in (a batch's records).
#pragma once

#include <string>

namespace vrfb::io {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens (creating it if missing) and locks the file without waiting.
  // Returns 0, or the reason (an errno value): EWOULDBLOCK when another
  // process holds the lock.
  int acquire(const std::string& path);

 private:
  int fd_ = -1;
};

}  // namespace vrfb::io
