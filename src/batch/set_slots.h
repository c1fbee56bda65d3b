// SetSlots: the threads a batch fits its sets on, side by side. Each slot
// is a thread of its own with a worker pool of its own (a set's fit uses
// the pool's threads, the slot's thread among them); the caller's thread
// hands the sets out and takes them back as they finish, and writes what
// they leave (so that every file is written on the thread that handles an
// interrupt, io/interrupt_cleanup.h).
//
//   SetSlots slots(4, 2, [&](int item, parallel::WorkerPool& pool) { ... });
//   if (auto f = slots.started()) ...          // a thread could not be made
//   slots.start(item);                          // on a free slot
//   while (auto done = slots.finished()) ...    // in the order they finish
//
// The slot threads block SIGINT and SIGTERM, like the pools' workers. A
// slot takes up a new item only when the caller gives it one, after it has
// handled the item before.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "parallel/worker_pool.h"

namespace vrfb::batch {

class SetSlots {
 public:
  using Fit = std::function<void(int item, parallel::WorkerPool& pool)>;

  // slots >= 1 threads, each with a pool of threadsPerSlot >= 1 threads
  // (itself included).
  SetSlots(int slots, int threadsPerSlot, Fit fit);
  ~SetSlots();
  SetSlots(const SetSlots&) = delete;
  SetSlots& operator=(const SetSlots&) = delete;

  int slots() const { return static_cast<int>(pools_.size()); }
  int threads() const { return slots() * threadsPerSlot_; }
  // Every thread was created, or the first that was not (1 .. threads();
  // the slots' threads count first) and why.
  std::optional<parallel::StartFailure> started();

  // Hands the item to a free slot; at most slots() items at a time.
  void start(int item);
  // Items started and not yet taken back by finished().
  int running() const { return running_; }
  // Waits for an item to finish and returns it; none when none is running.
  std::optional<int> finished();
  // The same, waiting at most `wait`: none when none finished meanwhile.
  std::optional<int> finished(std::chrono::microseconds wait);

 private:
  void slotLoop(int slot);

  Fit fit_;
  int threadsPerSlot_;
  std::vector<std::unique_ptr<parallel::WorkerPool>> pools_;
  std::vector<std::thread> threads_;
  std::optional<parallel::StartFailure> failure_;
  int running_ = 0;  // caller only

  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<int> waiting_, finished_;
  bool stopping_ = false;
};

}  // namespace vrfb::batch
