#include "io/interrupt_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vrfb::io {

namespace {

// More than the program ever holds at once: the result's temporary file, a
// report's fresh folder, the earlier report set aside, a temporary file in
// a folder, for each run of a batch that runs side by side on one of at
// most 1024 threads. The table is zero-initialised, so slots never used
// take no memory.
constexpr int kSlots = 4 * 1024 + 16;

enum SlotState : int { kFree = 0, kFilling = 1, kArmed = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  Leftover kind = Leftover::File;
  char path[PATH_MAX] = {};
};

// The one table, for the signal handler (see the header: a signal has no
// owner to hand it to).
Slot slots[kSlots];

// One entry of getdents64's listing.
struct LinuxDirent64 {
  std::uint64_t ino;
  std::int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes every entry of the open folder; returns how many it found, or -1
// when one could not be removed (errno set). Only system calls: safe in a
// signal handler.
int removeEntries(int fd) {
  alignas(LinuxDirent64) char buffer[4096];
  int found = 0;
  if (::lseek(fd, 0, SEEK_SET) < 0) return -1;
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n < 0) return -1;
    if (n == 0) return found;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
      at += entry->reclen;
      if (isDotOrDotDot(entry->name)) continue;
      ++found;
      if (::unlinkat(fd, entry->name, 0) != 0 &&
          ::unlinkat(fd, entry->name, AT_REMOVEDIR) != 0) {
        return -1;
      }
    }
  }
}

// The line written on an interrupt: two buffers, the one in use named by
// an atomic index, so that the handler never reads a buffer being filled.
constexpr std::size_t kLineBytes = 1024;
char interruptLines[2][kLineBytes + 1] = {};
std::size_t interruptLineLengths[2] = {0, 0};
std::atomic<int> interruptLineInUse{0};

void writeInterruptLine() {
  const int k = interruptLineInUse.load(std::memory_order_acquire);
  const char* p = interruptLines[k];
  std::size_t left = interruptLineLengths[k];
  while (left > 0) {
    const ssize_t n = ::write(2, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void removeLeftovers(int signal) {
  // Files first, then the folders (emptied one level, then removed).
  for (Leftover kind : {Leftover::File, Leftover::Folder}) {
    for (Slot& s : slots) {
      if (s.state.load(std::memory_order_acquire) != kArmed || s.kind != kind) continue;
      if (kind == Leftover::File) {
        ::unlink(s.path);
      } else {
        removeFolderAndEntries(s.path);
      }
    }
  }
  writeInterruptLine();
  ::_exit(128 + signal);
}

}  // namespace

bool removeFolderAndEntries(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Removing entries while listing may make a listing skip some: list
  // again until a pass finds none (a few passes at most).
  int found = 0;
  for (int pass = 0; pass < 8; ++pass) {
    found = removeEntries(fd);
    if (found <= 0) break;
  }
  const int reason = errno;
  ::close(fd);
  if (found != 0) {
    errno = reason;
    return false;
  }
  return ::rmdir(path) == 0;
}

void setInterruptLine(const std::string& line) {
  const int next = 1 - interruptLineInUse.load(std::memory_order_relaxed);
  std::size_t n = line.empty() ? 0 : std::min(line.size(), kLineBytes - 1);
  std::memcpy(interruptLines[next], line.data(), n);
  if (n > 0) interruptLines[next][n++] = '\n';
  interruptLineLengths[next] = n;
  interruptLineInUse.store(next, std::memory_order_release);
}

void removeLeftoversOnInterrupt() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = removeLeftovers;
  // Neither signal interrupts the cleanup of the other.
  action.sa_mask = interruptSignals();
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

ScopedInterruptsHeld::ScopedInterruptsHeld() {
  const sigset_t held = interruptSignals();
  ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

ScopedInterruptsHeld::~ScopedInterruptsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

ScopedLeftover::ScopedLeftover(const std::string& path, Leftover kind) {
  if (path.size() >= PATH_MAX) return;
  for (int k = 0; k < kSlots; ++k) {
    int expected = kFree;
    if (!slots[k].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
      continue;
    }
    slots[k].kind = kind;
    std::memcpy(slots[k].path, path.c_str(), path.size() + 1);
    slots[k].state.store(kArmed, std::memory_order_release);
    slot_ = k;
    return;
  }
}

void ScopedLeftover::release() {
  if (slot_ < 0) return;
  slots[slot_].state.store(kFree, std::memory_order_release);
  slot_ = -1;
}

}  // namespace vrfb::io
