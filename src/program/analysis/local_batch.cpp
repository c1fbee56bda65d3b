/*
 * Fits the pending sets in slots of worker threads while the calling thread writes all files and
 * records. Each finished set is written, shown and kept before its slot gets the next one. A
 * record that cannot be kept ends the batch at once.
 */
#include "program/analysis/local_batch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "batch/set_slots.h"
#include "program/analysis/batch_run.h"

namespace vrfb::program {

SlotShape slotShape(int threads, int sets) {
  SlotShape shape;
  // With 8 threads, 3 sets get 3 slots of 2 threads; 2 threads and 5 sets give 2 slots of 1. The
  // lower bound of 1 also keeps the division below from dividing by zero.
  shape.slots = std::max(1, std::min(threads, sets));
  shape.threadsPerSlot = std::max(1, threads / shape.slots);
  return shape;
}

Failure threadFailure(const parallel::StartFailure& f, int threads) {
  return Failure{kExitThreads, "cannot create thread " + std::to_string(f.thread + 1) + " of " +
                                   std::to_string(threads) + " (" + std::strerror(f.error) +
                                   "); give fewer threads with --threads N"};
}

int runLocalBatch(const CommandLine& commandLine, const char* version) {
  BatchRun batch(commandLine, version);
  if (auto f = batch.check()) return fail(*f);
  if (auto f = batch.survey()) return fail(*f);
  const std::vector<std::string>& sets = batch.pending();
  if (!sets.empty()) {
    // Declared before the slots and so destroyed after them. Each task fills only its own element,
    // and the vector is not resized.
    std::vector<std::unique_ptr<SetProduct>> products(sets.size());
    const SlotShape shape = slotShape(commandLine.threads, static_cast<int>(sets.size()));
    batch::SetSlots slots(shape.slots, shape.threadsPerSlot, [&](int i, parallel::WorkerPool& pool) {
      products[i] = batch.fit(sets[i], pool);
    });
    if (auto f = slots.started()) return fail(threadFailure(*f, slots.threads()));
    int next = 0;
    const int count = static_cast<int>(sets.size());
    while (next < count && slots.running() < slots.slots()) slots.start(next++);
    while (auto i = slots.finished()) {
      const batch::SetRecord record = batch.writeSetFiles(*products[*i]);
      batch.showTranscript(products[*i]->transcript.text(), products[*i]->notices.text());
      // Frees the fit's data before another set starts.
      products[*i].reset();
      if (auto f = batch.keep(record)) return fail(*f);
      if (next < count) slots.start(next++);
    }
  }
  return batch.finish(1);
}

}  // namespace vrfb::program
