// What an interrupted run leaves behind. On SIGINT (Ctrl-C) or SIGTERM the
// program removes what it has half-written, the files and folders its
// writers have registered here, and ends at once with status 128 + the
// signal (130, 143). Whatever was complete before stays: the writers
// register only their temporary files and folders, never a finished one.
//
//   io::removeLeftoversOnInterrupt();           // once, at the start
//   {
//     io::ScopedLeftover temp(path, io::Leftover::File);
//     ... create, write, rename ...
//   }                                           // released: no longer ours
//
// Register a path before it is made: a path that does not exist yet is
// simply not found by the cleanup. The cleanup runs in the signal handler,
// so the table is a fixed array of slots whose state is atomic (no lock, no
// allocation), and the handler uses only system calls (unlink, rmdir, the
// listing of one folder, _exit). It is process-wide by nature: a signal has
// no owner to hand it to. The workers of parallel::WorkerPool block both
// signals, so the handler runs on the thread that registers and writes,
// never beside it.
#pragma once

#include <signal.h>

#include <string>

namespace vrfb::io {

enum class Leftover {
  File,    // unlinked
  Folder,  // its entries removed (one level: the files written into it), then the folder
};

// Installs the handlers for SIGINT and SIGTERM. Signals that arrive before
// it end the program as usual.
void removeLeftoversOnInterrupt();

// A registered path; released (no longer removed on an interrupt) when the
// scope ends or by release(). A path longer than the slots hold (PATH_MAX)
// or beyond the table's size is not registered: such a path cannot be
// made either, or the program holds more temporaries than it ever does.
class ScopedLeftover {
 public:
  ScopedLeftover(const std::string& path, Leftover kind);
  ~ScopedLeftover() { release(); }
  ScopedLeftover(const ScopedLeftover&) = delete;
  ScopedLeftover& operator=(const ScopedLeftover&) = delete;

  void release();

 private:
  int slot_ = -1;
};

// While it lives, SIGINT and SIGTERM wait for the calling thread: steps
// that must not be cut apart (two renames that exchange folders) run whole,
// and a signal that came meanwhile is handled when the scope ends.
class ScopedInterruptsHeld {
 public:
  ScopedInterruptsHeld();
  ~ScopedInterruptsHeld();
  ScopedInterruptsHeld(const ScopedInterruptsHeld&) = delete;
  ScopedInterruptsHeld& operator=(const ScopedInterruptsHeld&) = delete;

 private:
  sigset_t previous_;
};

// A line the cleanup writes to standard error before the program ends on
// an interrupt (a batch says what it has kept); empty: none. The line is
// copied (at most 1023 bytes, a line end added); it may be set again at
// any time, from one thread at a time.
void setInterruptLine(const std::string& line);

// Removes a folder and the entries directly in it (files, and empty
// folders); fails, with errno set, when it holds a folder with entries or an
// entry cannot be removed. The one removal of the cleanup, also for callers
// that remove a folder of their own files (a report replaced).
bool removeFolderAndEntries(const char* path);

}  // namespace vrfb::io
