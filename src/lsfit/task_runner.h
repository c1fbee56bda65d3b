// TaskRunner: runs a batch of independent tasks task(0) .. task(count-1)
// on the run's worker pool (the calling thread taking part), or in order on
// the calling thread when it has none or a pool of one thread; run()
// returns when every task has finished. A task writes only to what belongs
// to it, so the results do not depend on the thread count. The fits inside a
// parallel batch (multi-start, profile walks) get a serial runner, since the
// pool does not take nested batches.
//
// spread() runs a batch whose tasks are long (whole fits) and may run in
// other processes: with a TaskSpreader (task_spreader.h) each task runs in
// one of the processes that share the run, and its result reaches every
// one of them through the caller's codec; without one, spread() is run(),
// and the codec is not used. `finished`, if given, is called once for each
// task whose result this process holds (with a spreader: in the process
// that leads the run only), never by two threads at once.
#pragma once

#include <mutex>

#include "common/function_ref.h"
#include "lsfit/task_spreader.h"
#include "parallel/worker_pool.h"

namespace vrfb::lsfit {

class TaskRunner {
 public:
  TaskRunner() = default;  // serial
  explicit TaskRunner(parallel::WorkerPool* pool, TaskSpreader* spreader = nullptr,
                      TaskTally* tally = nullptr)
      : pool_(pool), spreader_(spreader), tally_(tally) {}

  void run(int count, FunctionRef<void(int)> task) const {
    if (pool_ != nullptr && pool_->threads() > 1) {
      pool_->run(count, task);
    } else {
      for (int i = 0; i < count; ++i) task(i);
    }
  }

  void spread(int count, FunctionRef<void(int)> task, const TaskCodec& codec,
              FunctionRef<void(int)> finished = nullptr) const {
    if (spreader_ != nullptr) {
      spreader_->run(count, task, codec, finished, tally_);
      return;
    }
    std::mutex mutex;
    run(count, [&](int i) {
      task(i);
      if (!finished) return;
      const std::lock_guard<std::mutex> lock(mutex);
      finished(i);
    });
  }

 private:
  parallel::WorkerPool* pool_ = nullptr;
  TaskSpreader* spreader_ = nullptr;
  TaskTally* tally_ = nullptr;
};

}  // namespace vrfb::lsfit
