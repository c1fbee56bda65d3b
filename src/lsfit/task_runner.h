// TaskRunner: runs a batch of independent tasks task(0) .. task(count-1)
// on the run's worker pool (the calling thread taking part), or in order on
// the calling thread when it has none or a pool of one thread; run()
// returns when every task has finished. A task writes only to what belongs
// to it, so the results do not depend on the thread count. The fits inside a
// parallel batch (multi-start, profile walks) get a serial runner, since the
// pool does not take nested batches.
#pragma once

#include "common/function_ref.h"
#include "parallel/worker_pool.h"

namespace vrfb::lsfit {

class TaskRunner {
 public:
  TaskRunner() = default;  // serial
  explicit TaskRunner(parallel::WorkerPool* pool) : pool_(pool) {}

  void run(int count, FunctionRef<void(int)> task) const {
    if (pool_ != nullptr && pool_->threads() > 1) {
      pool_->run(count, task);
    } else {
      for (int i = 0; i < count; ++i) task(i);
    }
  }

 private:
  parallel::WorkerPool* pool_ = nullptr;
};

}  // namespace vrfb::lsfit
