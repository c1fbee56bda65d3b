#include "mpi/mpi_batch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "batch/set_slots.h"
#include "mpi/messages.h"
#include "program/analysis/batch_run.h"
#include "program/analysis/local_batch.h"

namespace vrfb::mpi {

using program::BatchRun;
using program::SetProduct;

namespace {

// How long a rank waits for its threads before it looks for messages.
constexpr std::chrono::microseconds kPoll{500};

// The sets a rank fits on its slots, by the number it started them as.
struct RankSets {
  RankSets(BatchRun& b, const program::SlotShape& shape)
      : batch(b), slots(shape.slots, shape.threadsPerSlot, [this](int i, parallel::WorkerPool& pool) {
          products[i] = batch.fit(names[i], pool);
        }) {}

  void start(const std::string& set) {
    names.push_back(set);
    products.emplace_back();
    slots.start(static_cast<int>(names.size()) - 1);
  }

  // A set finished on this rank, its files written; none after `kPoll`.
  std::optional<std::unique_ptr<SetProduct>> finished(batch::SetRecord& record) {
    if (slots.running() == 0) {
      std::this_thread::sleep_for(kPoll);
      return std::nullopt;
    }
    const auto i = slots.finished(kPoll);
    if (!i) return std::nullopt;
    std::unique_ptr<SetProduct> p = std::move(products[*i]);
    record = batch.writeSetFiles(*p);
    return p;
  }

  BatchRun& batch;
  // Filled before a slot reads them: start() pushes before it hands the
  // number out, and the vectors are reserved so that they never move.
  std::vector<std::string> names;
  std::vector<std::unique_ptr<SetProduct>> products;
  batch::SetSlots slots;
};

// Rank 0: hands the sets out, to its own threads and to the other ranks'
// as they ask, and keeps every record.
int coordinate(BatchRun& batch, RankSets& own, int remoteSlots) {
  std::deque<std::string> queue(batch.pending().begin(), batch.pending().end());
  while (!queue.empty() && own.slots.running() < own.slots.slots()) {
    own.start(queue.front());
    queue.pop_front();
  }
  int stopped = 0;
  std::size_t kept = 0;
  while (kept < batch.pending().size() || stopped < remoteSlots) {
    batch::SetRecord record;
    if (auto p = own.finished(record)) {
      batch.showTranscript((*p)->transcript.text(), (*p)->notices.text());
      if (auto f = batch.keep(record)) {
        program::fail(*f);
        MPI_Abort(MPI_COMM_WORLD, f->status);
      }
      ++kept;
      if (!queue.empty()) {
        own.start(queue.front());
        queue.pop_front();
      }
    }
    while (auto m = receiveIfWaiting(MPI_ANY_SOURCE, kRequest)) {
      if (!m->text.empty()) {
        const std::vector<std::string> parts = unframed(m->text);
        const std::optional<batch::SetRecord> r = batch::parseRecord(parts.at(0));
        if (!r) {
          program::fail({program::kExitWrite, "rank " + std::to_string(m->from) +
                                                  " sent a record that does not read back"});
          MPI_Abort(MPI_COMM_WORLD, program::kExitWrite);
        }
        batch.showTranscript(parts.at(1), parts.at(2));
        if (auto f = batch.keep(*r)) {
          program::fail(*f);
          MPI_Abort(MPI_COMM_WORLD, f->status);
        }
        ++kept;
      }
      if (!queue.empty()) {
        sendText(queue.front(), m->from, kAssign);
        queue.pop_front();
      } else {
        sendText("", m->from, kStop);
        ++stopped;
      }
    }
  }
  return kept == batch.pending().size() ? 0 : 1;
}

// Any other rank: asks for a set for each free thread and fits what it is given.
void work(RankSets& own) {
  for (int s = 0; s < own.slots.slots(); ++s) sendText("", 0, kRequest);
  int stops = 0;
  while (stops < own.slots.slots() || own.slots.running() > 0) {
    while (auto m = receiveIfWaiting(0, MPI_ANY_TAG)) {
      if (m->tag == kAssign) own.start(m->text);
      if (m->tag == kStop) ++stops;
    }
    batch::SetRecord record;
    if (auto p = own.finished(record)) {
      sendText(framed({batch::recordText(record), (*p)->transcript.text(), (*p)->notices.text()}), 0,
               kRequest);
    }
  }
}

}  // namespace

int runMpiBatch(const program::CommandLine& commandLine, const char* version) {
  const int rank = worldRank(), ranks = worldSize();
  BatchRun batch(commandLine, version);
  int status = -1;
  if (rank == 0) {
    std::optional<program::Failure> f = batch.check();
    if (!f) f = batch.survey();
    if (f) status = program::fail(*f);
  }
  status = fromRankZero(status);
  if (status >= 0) return status;
  const int sets = fromRankZero(static_cast<int>(batch.pending().size()));

  // Each rank shares its threads among its part of the sets.
  const program::SlotShape shape =
      program::slotShape(commandLine.threads, std::max(1, (sets + ranks - 1) / ranks));
  RankSets own(batch, shape);
  own.names.reserve(static_cast<std::size_t>(sets));
  own.products.reserve(static_cast<std::size_t>(sets));
  int threadsFailed = 0;
  if (auto f = own.slots.started()) {
    program::Failure failure = program::threadFailure(*f, own.slots.threads());
    failure.message = "rank " + std::to_string(rank) + ": " + failure.message;
    program::fail(failure);
    threadsFailed = 1;
  }
  int anyFailed = 0;
  MPI_Allreduce(&threadsFailed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  if (anyFailed) return program::kExitThreads;
  int slots = own.slots.slots(), allSlots = 0;
  MPI_Reduce(&slots, &allSlots, 1, MPI_INT, MPI_SUM, 0, MPI_COMM_WORLD);

  if (rank == 0) {
    coordinate(batch, own, allSlots - slots);
    status = batch.finish(ranks);
  } else {
    work(own);
  }
  return fromRankZero(status);
}

}  // namespace vrfb::mpi
