#include "parallel/worker_pool.h"

#include <cassert>

namespace vrfb::parallel {

namespace {

// Polls done() until it holds or WorkerPool::kSpin has passed; returns
// whether it held. The thread keeps its core while it polls: yielding it
// (or sleeping) on a busy machine lets another process run for a whole time
// slice, which delays the batch by far more than a simulation takes.
template <class Done>
bool spinUntil(Done done) {
  const auto until = std::chrono::steady_clock::now() + WorkerPool::kSpin;
  for (int round = 0;; ++round) {
    if (done()) return true;
    if ((round & 63) == 63 && std::chrono::steady_clock::now() > until) return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();  // tells the core that this is a polling loop
#else
    std::this_thread::yield();
#endif
  }
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
  assert(threads >= 1);
  workers_.reserve(static_cast<std::size_t>(threads - 1));
  for (int k = 1; k < threads; ++k) workers_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    published_.store(-1, std::memory_order_release);
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

int WorkerPool::hardwareThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

void WorkerPool::drain(std::unique_lock<std::mutex>& lock) {
  while (next_ < count_) {
    const int task = next_++;
    ++running_;
    lock.unlock();
    task_(task);
    lock.lock();
    --running_;
    unfinished_.fetch_sub(1, std::memory_order_release);
  }
  if (running_ == 0) finished_.notify_all();
}

void WorkerPool::workerLoop() {
  long seen = 0;
  for (;;) {
    spinUntil([&] { return published_.load(std::memory_order_acquire) != seen; });
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return stop_ || batch_ != seen; });
    if (stop_) return;
    seen = batch_;
    drain(lock);
  }
}

void WorkerPool::run(int count, FunctionRef<void(int)> task) {
  if (count <= 0) return;
  if (workers_.empty()) {
    for (int i = 0; i < count; ++i) task(i);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  task_ = task;
  count_ = count;
  next_ = 0;
  running_ = 0;
  unfinished_.store(count, std::memory_order_relaxed);
  ++batch_;
  published_.store(batch_, std::memory_order_release);
  wake_.notify_all();
  drain(lock);
  if (next_ < count_ || running_ != 0) {
    lock.unlock();
    spinUntil([&] { return unfinished_.load(std::memory_order_acquire) == 0; });
    lock.lock();
  }
  finished_.wait(lock, [&] { return next_ >= count_ && running_ == 0; });
  count_ = 0;
  next_ = 0;
  task_ = nullptr;
}

}  // namespace vrfb::parallel
