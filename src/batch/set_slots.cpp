/*
 * Runs items on a fixed number of threads by way of two queues behind one mutex. start() puts an
 * item in waiting_, a slot's thread takes it from the front, runs fit_ with the lock released and
 * puts it in finished_, from where finished() gives it back. running_ goes up in start() and down
 * in finished(); slotLoop() leaves it alone, so it needs no lock as long as one thread makes those
 * calls.
 */
#include "batch/set_slots.h"

#include <signal.h>

#include <cassert>
#include <utility>

namespace vrfb::batch {

SetSlots::SetSlots(int slots, int threadsPerSlot, Fit fit)
    : fit_(std::move(fit)), threadsPerSlot_(threadsPerSlot) {
  assert(slots >= 1 && threadsPerSlot >= 1);
  // The pools are complete before the first slot thread starts, as slotLoop() reads pools_[slot]
  // without the lock.
  for (int s = 0; s < slots; ++s) pools_.push_back(std::make_unique<parallel::WorkerPool>(threadsPerSlot));
  // A thread starts with the signal mask of the one that creates it.
  sigset_t interrupts, previous;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
  threads_.resize(slots);
  for (int s = 0; s < slots; ++s) {
    if (const int reason = parallel::startThread(threads_[s], [this, s] { slotLoop(s); })) {
      failure_ = parallel::StartFailure{s, reason};
      break;
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

SetSlots::~SetSlots() {
  {
    // Set under the lock: a slot between its test and its sleep would otherwise miss the wake-up,
    // and the join would hang.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

std::optional<parallel::StartFailure> SetSlots::started() {
  if (failure_) return failure_;
  for (int s = 0; s < slots(); ++s) {
    if (auto f = pools_[s]->started()) {
      // The pool's thread k is its caller (k = 0, the slot's thread) or a worker.
      return parallel::StartFailure{slots() + s * (threadsPerSlot_ - 1) + f->thread - 1, f->error};
    }
  }
  return std::nullopt;
}

void SetSlots::start(int item) {
  assert(running_ < slots());
  ++running_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(item);
  }
  work_.notify_one();
}

std::optional<int> SetSlots::finished() {
  if (running_ == 0) return std::nullopt;
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return !finished_.empty(); });
  const int item = finished_.front();
  finished_.pop_front();
  --running_;
  return item;
}

std::optional<int> SetSlots::finished(std::chrono::microseconds wait) {
  if (running_ == 0) return std::nullopt;
  std::unique_lock<std::mutex> lock(mutex_);
  // On a timeout running_ stays as it is, so a later call can still take the item back.
  if (!done_.wait_for(lock, wait, [this] { return !finished_.empty(); })) return std::nullopt;
  const int item = finished_.front();
  finished_.pop_front();
  --running_;
  return item;
}

void SetSlots::slotLoop(int slot) {
  for (;;) {
    int item = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      // Tests waiting_, not stopping_: items still queued at destruction are run first, and the
      // join waits for them.
      if (waiting_.empty()) return;
      item = waiting_.front();
      waiting_.pop_front();
    }
    fit_(item, *pools_[slot]);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.push_back(item);
    }
    done_.notify_one();
  }
}

}  // namespace vrfb::batch
