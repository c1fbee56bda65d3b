#include "parallel/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

using vrfb::parallel::StartFailure;
using vrfb::parallel::WorkerPool;

// A thread starter that refuses its n-th call (1: the thread that starts
// the workers, k + 1: worker k), as the system does when it is out of
// threads or memory.
std::atomic<int> starts{0};
int refusedStart = 0;
int starterThatRefuses(std::thread& thread, std::function<void()> body) {
  if (++starts == refusedStart) return EAGAIN;
  return vrfb::parallel::startThread(thread, std::move(body));
}

// Every task runs exactly once and its result lands in its own slot, for
// batches smaller than, equal to and larger than the pool, batch after batch.
TEST(WorkerPool, RunsEveryTaskOnceInEveryBatch) {
  for (int threads : {1, 2, 6}) {
    WorkerPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (int count : {0, 1, 5, 6, 7, 100}) {
      std::vector<int> hits(static_cast<std::size_t>(count), 0);
      pool.run(count, [&](int i) { hits[static_cast<std::size_t>(i)] += i + 1; });
      for (int i = 0; i < count; ++i) {
        EXPECT_EQ(hits[static_cast<std::size_t>(i)], i + 1) << threads << " " << count;
      }
    }
  }
}

// One thread means the caller's thread, in task order.
TEST(WorkerPool, OneThreadRunsInOrderOnTheCaller) {
  WorkerPool pool(1);
  std::vector<int> order;
  const auto caller = std::this_thread::get_id();
  bool elsewhere = false;
  pool.run(4, [&](int i) {
    order.push_back(i);
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_FALSE(elsewhere);
}

// With several threads the tasks do run side by side: each task waits until
// all of them have started, which only finishes if they run concurrently.
TEST(WorkerPool, TasksRunSideBySide) {
  constexpr int kThreads = 4;
  WorkerPool pool(kThreads);
  std::atomic<int> started{0};
  std::mutex m;
  std::set<std::thread::id> ids;
  pool.run(kThreads, [&](int) {
    ++started;
    while (started.load() < kThreads) std::this_thread::yield();
    std::lock_guard<std::mutex> lock(m);
    ids.insert(std::this_thread::get_id());
  });
  EXPECT_EQ(static_cast<int>(ids.size()), kThreads);
}

// Batches that come after the workers have gone to sleep, and tasks that
// outlast the caller's polling, still run once each and run() returns: the
// sleeping and waking paths lose no batch and no end of a batch.
TEST(WorkerPool, BatchesAfterSleepAndLongTasksComplete) {
  WorkerPool pool(3);
  const auto pause = 3 * WorkerPool::kSpin;
  for (int round = 0; round < 4; ++round) {
    std::this_thread::sleep_for(pause);  // the workers poll in vain and sleep
    std::vector<int> hits(5, 0);
    pool.run(5, [&](int i) {
      if (i == round) std::this_thread::sleep_for(pause);  // the caller sleeps too
      hits[static_cast<std::size_t>(i)] += 1;
    });
    for (int i = 0; i < 5; ++i) EXPECT_EQ(hits[static_cast<std::size_t>(i)], 1) << round;
  }
}

// The workers start in the background: a pool used at once, or destroyed
// (or asked to finish) before they are all up, runs every task once and ends
// cleanly.
TEST(WorkerPool, UsedOrDestroyedWhileItsWorkersStart) {
  for (int round = 0; round < 20; ++round) {
    WorkerPool idle(4);
    EXPECT_EQ(idle.threads(), 4);
    WorkerPool busy(4);
    std::vector<int> hits(6, 0);
    busy.run(6, [&](int i) { hits[static_cast<std::size_t>(i)] += 1; });
    for (int i = 0; i < 6; ++i) EXPECT_EQ(hits[static_cast<std::size_t>(i)], 1) << round;
    // Asked to end early, and again: the destructor still ends it cleanly.
    if (round % 2 == 0) {
      idle.finish();
      busy.finish();
      busy.finish();
    }
  }
}

// A thread that cannot be created is reported, not thrown: which one and
// why. The pool goes on with the threads before it (at least the caller),
// every batch still runs once per task, and the pool ends cleanly.
TEST(WorkerPool, AThreadThatCannotBeCreatedIsReportedAndThePoolStillRuns) {
  struct Case {
    int refusedCall;
    int failedThread;
  };
  for (const Case c : {Case{1, 1}, Case{2, 1}, Case{4, 3}, Case{6, 5}}) {
    SCOPED_TRACE(c.refusedCall);
    starts = 0;
    refusedStart = c.refusedCall;
    WorkerPool pool(6, starterThatRefuses);
    const std::optional<StartFailure> failed = pool.started();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->thread, c.failedThread);
    EXPECT_EQ(failed->error, EAGAIN);
    EXPECT_EQ(starts.load(), c.refusedCall);  // none started after the refusal
    for (int round = 0; round < 3; ++round) {
      std::vector<int> hits(20, 0);
      pool.run(20, [&](int i) { hits[static_cast<std::size_t>(i)] += 1; });
      for (int i = 0; i < 20; ++i) EXPECT_EQ(hits[static_cast<std::size_t>(i)], 1) << round;
    }
  }
  // All created: no failure, with the real starter and a single thread alike.
  for (int threads : {1, 4}) {
    WorkerPool pool(threads);
    EXPECT_FALSE(pool.started().has_value()) << threads;
  }
  EXPECT_LE(WorkerPool::hardwareThreads(), WorkerPool::kMaxThreads);
}

}  // namespace
