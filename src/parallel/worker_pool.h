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
// A thread that cannot be created (the system's limit on threads or on
// memory) is not an exception: the pool goes on with the threads it has
// (the caller at least, so every batch still runs), and started() tells the
// caller, who decides whether the run goes on. The workers block SIGINT and
// SIGTERM, so that those are handled by the thread that started the pool
// (the program's cleanup on an interrupt relies on it, io/interrupt_cleanup.h).
//
// A task must not throw. run() is not reentrant: a task must not call run()
// of the same pool, and only one thread may call run() at a time.
//
// Batches of short tasks (a fraction of a millisecond) follow each other
// closely, and waking a sleeping thread can take as long as such a task on
// a machine whose idle cores are halted. So the hand-out takes no lock: the
// batch number, its task count and the next task to hand out share one
// atomic word, and a thread claims a task by advancing that word, which it
// can only do while the word still names the batch it joined. A worker that
// finds no work polls that word for a short while (kSpin) before it sleeps
// on a condition variable, and the caller polls for the end of its batch
// likewise; the mutex is taken only around sleeping and waking.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/function_ref.h"

namespace vrfb::parallel {

// Starts `body` on a new thread in `thread`; returns 0, or the reason (an
// errno value) the thread could not be created. The pool's default is
// startThread; a test hands in one that fails.
using ThreadStarter = int (*)(std::thread& thread, std::function<void()> body);
int startThread(std::thread& thread, std::function<void()> body);

// A thread the pool could not create: which (1 .. threads - 1; the caller
// is thread 0) and why (an errno value).
struct StartFailure {
  int thread = 0;
  int error = 0;
};

class WorkerPool {
 public:
  // The most threads a pool takes: more than the hardware threads of the
  // machines this is meant for (more threads than cores only share them),
  // and few enough that their stacks (8 MiB of address space each, by
  // default) stay within a 64-bit process's reach: 8 GiB for all of them.
  static constexpr int kMaxThreads = 1024;

  // Starts threads - 1 workers (the caller is the remaining one); threads
  // from 1 to kMaxThreads. They are started by a thread of their own, so
  // that the caller need not wait for them: a batch that comes before they
  // are up is shared among those that are, the caller included.
  explicit WorkerPool(int threads, ThreadStarter starter = startThread);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int threads() const { return threads_; }

  // Waits until the starting of the workers has ended (not until they run)
  // and tells whether every one was created: none, or the first that was
  // not (the pool then runs with those before it).
  std::optional<StartFailure> started();

  // How long a thread polls before it sleeps.
  static constexpr std::chrono::microseconds kSpin{1000};

  // Most tasks of one batch.
  static constexpr int kMaxTasks = 0xffff;

  // Runs task(i) for i = 0 .. count-1 and returns when all have finished.
  // count must not exceed kMaxTasks.
  void run(int count, FunctionRef<void(int)> task);

  // Asks the workers to end and returns without waiting for them, so that
  // the caller can go on (write its results) while they end; the destructor
  // waits. run() must not be called after it; calling it again does nothing.
  void finish();

  // The number of hardware threads, from 1 to kMaxThreads.
  static int hardwareThreads();

 private:
  void startWorkers(ThreadStarter starter);
  void workerLoop();
  // Claims and runs tasks of the batch whose state word started as `batch`
  // (its number and count, next task 0) until none is left.
  void drain(std::uint64_t batch);

  const int threads_;
  std::thread starter_;                // starts the workers, then ends
  std::vector<std::thread> workers_;   // filled by starter_ only
  std::optional<StartFailure> failure_;  // written by starter_ (or the constructor) only
  // The current batch: its number (bits 32..63), task count (bits 16..31)
  // and next task to hand out (bits 0..15). Number 0 is no batch yet; the
  // stop request is the all-ones word.
  std::atomic<std::uint64_t> state_{0};
  // Tasks of the current batch not yet finished.
  std::atomic<int> unfinished_{0};
  // Written by run() before it publishes a batch in state_, read by a
  // thread only after it has claimed a task of that batch.
  FunctionRef<void(int)> task_;
  std::uint64_t batches_ = 0;  // batches published so far (run() only)
  bool finishing_ = false;  // finish() called (caller only)

  // Sleeping and waking, for threads that polled in vain.
  std::mutex mutex_;
  std::condition_variable wake_;      // a new batch, or the end
  std::condition_variable finished_;  // the last task of a batch is done
};

}  // namespace vrfb::parallel
