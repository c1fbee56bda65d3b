// WorkerPool: a fixed set of worker threads, created once and owned by the
// run that uses them, that runs a batch of independent tasks side by side.
//
//   WorkerPool pool(threads);               // threads >= 1
//   pool.run(count, [&](int task) { ... }); // task = 0 .. count-1
//
// run() hands the tasks out to the workers and to the calling thread, which
// takes part, and returns when every task has finished. With one thread no
// worker is started and the tasks run in order on the calling thread.
// Which thread runs which task is not fixed: a task must write only to what
// belongs to it (its own slot of an output array), so that the results do
// not depend on the thread count. Output meant for the console is collected
// per task and written by the caller in task order after run() returns.
//
// A task must not throw. run() is not reentrant: a task must not call run()
// of the same pool, and only one thread may call run() at a time.
//
// Batches of short tasks (a fraction of a millisecond) follow each other
// closely, and waking a sleeping thread can take as long as such a task on
// a machine whose idle cores are halted. So a worker that finds no work
// polls for the next batch for a short while (kSpin) before it sleeps, and
// the caller polls for the end of its batch likewise; the polling reads only
// atomics, everything else is under the mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/function_ref.h"

namespace vrfb::parallel {

class WorkerPool {
 public:
  // Starts threads - 1 workers (the caller is the remaining one).
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }

  // How long a thread polls before it sleeps.
  static constexpr std::chrono::microseconds kSpin{1000};

  // Runs task(i) for i = 0 .. count-1 and returns when all have finished.
  void run(int count, FunctionRef<void(int)> task);

  // The number of hardware threads, at least 1.
  static int hardwareThreads();

 private:
  void workerLoop();
  // Takes and runs tasks of the current batch until none is left.
  void drain(std::unique_lock<std::mutex>& lock);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;      // a new batch, or the end
  std::condition_variable finished_;  // the last task of a batch is done
  FunctionRef<void(int)> task_;
  int count_ = 0;       // tasks of the current batch
  int next_ = 0;        // next task to hand out
  int running_ = 0;     // tasks handed out and not yet finished
  long batch_ = 0;      // number of the current batch
  bool stop_ = false;
  // Mirrors for polling without the mutex: batch_ (or -1 once stopping),
  // and the tasks of the current batch not yet finished.
  std::atomic<long> published_{0};
  std::atomic<int> unfinished_{0};
};

}  // namespace vrfb::parallel
