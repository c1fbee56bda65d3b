/*
 * Runs one computation on a thread of its own while the calling Python thread polls it. The body
 * captures console and error text in two locked sinks, records a failure as text, and then sets
 * done under a mutex. The caller wakes at the end or after each slice, drains both sinks with the
 * GIL held, forwards text and notices, and lets Python check for signals. An exception from this
 * forwarding sets the stop flag, but the loop goes on until the thread has ended, because the body
 * uses the caller's local variables.
 */
#include "background_run.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "io/console_sink.h"
#include "parallel/worker_pool.h"

namespace vrfb::python {

namespace {

// How long the waiting thread leaves the GIL between two looks.
constexpr std::chrono::milliseconds kSlice{20};
constexpr std::string_view kNotice = "vrfbfit: note: ";

// Written by the computation's thread, emptied by the waiting one.
class SharedSink final : public io::ConsoleSink {
 public:
  void write(std::string_view text) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_.append(text);
  }
  std::string take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(pending_, {});
  }

 private:
  std::mutex mutex_;
  std::string pending_;
};

class DiscardSink final : public io::ConsoleSink {
 public:
  void write(std::string_view) override {}
};

// While it lives, the calling thread and the threads it starts block
// SIGINT and SIGTERM.
class InterruptsBlocked {
 public:
  InterruptsBlocked() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
  }
  // Restores the mask found at construction instead of unblocking, so a signal the caller had
  // already blocked stays blocked.
  ~InterruptsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

 private:
  sigset_t previous_;
};

void writeToStdout(const std::string& text) {
  const py::object out = py::module_::import("sys").attr("stdout");
  if (out.is_none()) return;
  out.attr("write")(text);
  out.attr("flush")();
}

// The notices among the error lines as warnings; the other lines are dropped.
void warnNotices(const std::string& lines, py::handle category) {
  for (std::size_t start = 0; start < lines.size();) {
    // For "ab", a newline and "cd", the lines start at 0 and 3; the last one has no newline and
    // ends at the text's size, 5.
    std::size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    const std::string_view line(lines.data() + start, end - start);
    if (line.substr(0, kNotice.size()) == kNotice) {
      const std::string text(line.substr(kNotice.size()));
      if (PyErr_WarnEx(category.ptr(), text.c_str(), 1) != 0) throw py::error_already_set();
    }
    start = end + 1;
  }
}

}  // namespace

void runInBackground(FunctionRef<void()> work, std::atomic<bool>& stop, BackgroundOutput& output) {
  SharedSink console, errors;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::string failure;
  auto body = [&] {
    {
      // The sinks are scoped to end before done is set, so the last take of the waiting thread
      // finds all that was written through them.
      const io::ScopedConsoleSink toConsole(console);
      const io::ScopedErrorSink toErrors(errors);
      try {
        work();
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "the computation failed";
      }
    }
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
    ended.notify_all();
  };
  std::thread thread;
  int reason = 0;
  {
    // A new thread inherits the signal mask of its creator, so the block must be in place during
    // the start; it ends right after, and the caller receives signals again.
    const InterruptsBlocked blocked;
    reason = parallel::startThread(thread, body);
  }
  if (reason != 0) {
    throw std::runtime_error(std::string("cannot create a thread for the computation (") +
                             std::strerror(reason) + ")");
  }
  std::exception_ptr raised;
  for (bool finished = false; !finished;) {
    {
      const py::gil_scoped_release released;
      std::unique_lock<std::mutex> lock(mutex);
      finished = ended.wait_for(lock, kSlice, [&] { return done; });
    }
    std::string text = console.take();
    const std::string lines = errors.take();
    // After an exception the output is still drained but dropped, and no further Python code runs.
    if (raised) continue;
    try {
      output.console += text;
      if (output.verbose && !text.empty()) writeToStdout(text);
      warnNotices(lines, output.noticeCategory);
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    } catch (...) {
      raised = std::current_exception();
      stop = true;
    }
  }
  thread.join();
  // Python's exception goes before a failure of the work, which may itself follow from the stop.
  if (raised) std::rethrow_exception(raised);
  if (!failure.empty()) throw std::runtime_error(failure);
}

int quietThread(std::thread& thread, std::function<void()> body) {
  return parallel::startThread(thread, [body = std::move(body)] {
    DiscardSink nowhere;
    const io::ScopedConsoleSink console(nowhere);
    const io::ScopedErrorSink errors(nowhere);
    body();
  });
}

}  // namespace vrfb::python
