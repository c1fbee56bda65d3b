// A long computation run on a thread of its own while the calling Python
// thread waits for it with the GIL released, so that other Python threads
// run meanwhile (several fits side by side among them).
//
// Every few milliseconds the waiting thread takes the GIL for a moment: it
// hands on what the computation wrote so far (its console text to
// sys.stdout when asked for, each notice, a "vrfbfit: note: " line, as a
// warning of the category given) and lets Python run its signal handlers.
// When any of that raises (KeyboardInterrupt on Ctrl-C, a warning made an
// error), the stop flag is set, the computation winds down, and the
// exception is raised once it has ended: its result is meaningless then.
// The stop flag is the computation's to read; a cell run reads it through
// RunDescription::stop, which refuses every further simulation.
//
// The computation thread and the threads of its pools block SIGINT and
// SIGTERM, so that Python's handlers see them on its main thread. Other
// lines the computation writes to standard error (the progress of a
// multi-start run) are not shown, and nothing it prints reaches the C
// streams: the threads of its pools must be started by quietThread.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "common/function_ref.h"

namespace vrfb::python {

namespace py = pybind11;

struct BackgroundOutput {
  bool verbose = false;       // the console text also to sys.stdout, as it comes
  py::handle noticeCategory;  // the warnings' category
  std::string console;        // out: the whole console text
};

// Runs `work` on a new thread and returns once it has ended. Throws
// RuntimeError when the thread cannot be created or `work` throws, and
// py::error_already_set when Python raised meanwhile (after setting `stop`).
void runInBackground(FunctionRef<void()> work, std::atomic<bool>& stop, BackgroundOutput& output);

// A thread starter for parallel::WorkerPool whose threads send whatever
// they would print without a sink of their own nowhere.
int quietThread(std::thread& thread, std::function<void()> body);

}  // namespace vrfb::python
