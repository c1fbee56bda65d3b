#include "parallel/worker_pool.h"

#include <pthread.h>
#include <signal.h>

#include <cassert>
#include <cerrno>
#include <new>
#include <system_error>

namespace vrfb::parallel {

namespace {

constexpr std::uint64_t kStop = ~std::uint64_t{0};
constexpr std::uint64_t kIndexMask = 0xffff;

std::uint64_t batchOf(std::uint64_t state) { return state & ~kIndexMask; }
int countOf(std::uint64_t state) { return static_cast<int>((state >> 16) & 0xffff); }
int indexOf(std::uint64_t state) { return static_cast<int>(state & kIndexMask); }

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

int startThread(std::thread& thread, std::function<void()> body) {
  try {
    thread = std::thread(std::move(body));
    return 0;
  } catch (const std::system_error& e) {
    return e.code().value() != 0 ? e.code().value() : EAGAIN;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

WorkerPool::WorkerPool(int threads, ThreadStarter starter) : threads_(threads) {
  assert(threads >= 1 && threads <= kMaxThreads);
  if (threads == 1) return;
  // Creating a thread takes a good part of a millisecond on some machines,
  // longer than an evaluation's simulations: the caller goes on meanwhile.
  // A thread starts with the signal mask of the one that creates it: the
  // starter, and through it every worker, blocks the interrupts.
  sigset_t interrupts, previous;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
  const int reason = starter(starter_, [this, starter] { startWorkers(starter); });
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (reason != 0) failure_ = StartFailure{1, reason};
}

void WorkerPool::startWorkers(ThreadStarter starter) {
  try {
    workers_.reserve(static_cast<std::size_t>(threads_ - 1));
  } catch (const std::bad_alloc&) {
    failure_ = StartFailure{1, ENOMEM};
    return;
  }
  for (int k = 1; k < threads_; ++k) {
    std::thread worker;
    if (const int reason = starter(worker, [this] { workerLoop(); })) {
      failure_ = StartFailure{k, reason};
      return;
    }
    workers_.push_back(std::move(worker));  // within the reserved room: cannot throw
  }
}

std::optional<StartFailure> WorkerPool::started() {
  if (starter_.joinable()) starter_.join();
  return failure_;
}

WorkerPool::~WorkerPool() {
  finish();
  for (std::thread& t : workers_) t.join();
}

void WorkerPool::finish() {
  if (finishing_) return;
  finishing_ = true;
  // The workers_ vector is complete once the starter has ended.
  if (starter_.joinable()) starter_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.store(kStop, std::memory_order_release);
  }
  wake_.notify_all();
}

int WorkerPool::hardwareThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  if (n == 0) return 1;
  return n > static_cast<unsigned>(kMaxThreads) ? kMaxThreads : static_cast<int>(n);
}

void WorkerPool::drain(std::uint64_t batch) {
  std::uint64_t s = batch;
  for (;;) {
    // A task can be claimed only while the word still names this batch and
    // has tasks left; the exchange fails, and s is reloaded, when another
    // thread claimed one first.
    if (batchOf(s) != batchOf(batch) || s == kStop || indexOf(s) >= countOf(s)) return;
    if (!state_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
      continue;
    }
    task_(indexOf(s));
    s = s + 1;
    if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // The last task: wake the caller if it has gone to sleep. Taking the
      // mutex orders this after its check of unfinished_.
      { std::lock_guard<std::mutex> lock(mutex_); }
      finished_.notify_all();
      return;
    }
  }
}

void WorkerPool::workerLoop() {
  std::uint64_t seen = 0;  // the batch this worker last joined
  const auto fresh = [&](std::uint64_t s) { return s == kStop || batchOf(s) != seen; };
  for (;;) {
    std::uint64_t s = state_.load(std::memory_order_acquire);
    if (!fresh(s)) {
      if (spinUntil([&] { return fresh(s = state_.load(std::memory_order_acquire)); })) {
        // s is the fresh word.
      } else {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return fresh(s = state_.load(std::memory_order_acquire)); });
      }
    }
    if (s == kStop) return;
    seen = batchOf(s);
    drain(s);
  }
}

void WorkerPool::run(int count, FunctionRef<void(int)> task) {
  assert(!finishing_);
  if (count <= 0) return;
  if (threads_ == 1) {
    for (int i = 0; i < count; ++i) task(i);
    return;
  }
  assert(count <= kMaxTasks);
  task_ = task;
  unfinished_.store(count, std::memory_order_relaxed);
  ++batches_;
  const std::uint64_t batch = (batches_ << 32) | (static_cast<std::uint64_t>(count) << 16);
  {
    // Under the mutex, so that a worker that checked the word before this
    // store is already waiting when the notification comes.
    std::lock_guard<std::mutex> lock(mutex_);
    state_.store(batch, std::memory_order_release);
  }
  wake_.notify_all();
  drain(batch);
  const auto done = [&] { return unfinished_.load(std::memory_order_acquire) == 0; };
  if (!spinUntil(done)) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, done);
  }
  task_ = nullptr;
}

}  // namespace vrfb::parallel
