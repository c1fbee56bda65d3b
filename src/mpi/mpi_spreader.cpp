#include "mpi/mpi_spreader.h"

#include <chrono>
#include <thread>

#include "mpi/messages.h"
#include "program/exit.h"

namespace vrfb::mpi {

namespace {

// How long a rank waits for its threads before it looks for messages.
constexpr std::chrono::microseconds kPoll{500};

// Waits for a task of this rank's threads to finish, at most kPoll.
std::optional<int> finishedHere(batch::SetSlots& slots) {
  if (slots.running() == 0) {
    std::this_thread::sleep_for(kPoll);
    return std::nullopt;
  }
  return slots.finished(kPoll);
}

[[noreturn]] void abortJob(const std::string& message) {
  program::fail({program::kExitWrite, message});
  MPI_Abort(MPI_COMM_WORLD, program::kExitWrite);
  std::abort();
}

}  // namespace

MpiSpreader::MpiSpreader(int threads)
    : slots_(threads, 1, [this](int task, parallel::WorkerPool&) {
        task_(task);
        results_[task] = codec_->encode(task);
      }) {}

void MpiSpreader::countThreads() {
  int own = slots_.slots(), all = 0;
  MPI_Allreduce(&own, &all, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  remoteThreads_ = all - own;
}

void MpiSpreader::run(int count, FunctionRef<void(int)> task, const lsfit::TaskCodec& codec,
                      FunctionRef<void(int)> finished, lsfit::TaskTally* tally) {
  const long before = tally ? tally->counted() : 0;
  const long long workBefore = tally ? tally->workCounted() : 0;
  task_ = task;
  codec_ = &codec;
  results_.assign(static_cast<std::size_t>(count), std::string());
  madeHere_.assign(static_cast<std::size_t>(count), 0);
  if (worldRank() == 0) {
    lead(count, finished);
  } else {
    follow();
  }
  share(count);
  // The simulations of the batch, summed over the ranks.
  long here = tally ? tally->counted() - before : 0, all = 0;
  MPI_Allreduce(&here, &all, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  if (tally) tally->addElsewhere(all - here);
  long long workHere = tally ? tally->workCounted() - workBefore : 0, workAll = 0;
  MPI_Allreduce(&workHere, &workAll, 1, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
  if (tally) tally->addWorkElsewhere(workAll - workHere);
  task_ = nullptr;
  codec_ = nullptr;
}

void MpiSpreader::startOwn(int task) {
  madeHere_[task] = 1;
  slots_.start(task);
}

void MpiSpreader::takeResult(int task, const std::string& bytes, int from) {
  if (task < 0 || task >= static_cast<int>(results_.size()) || !codec_->decode(task, bytes)) {
    abortJob("rank " + std::to_string(from) + " sent a result that does not read back");
  }
  results_[task] = bytes;
}

// Rank 0: the task numbers in order, to its own free threads and to the
// other ranks' as they ask; each result as it arrives.
void MpiSpreader::lead(int count, FunctionRef<void(int)> finished) {
  int next = 0, arrived = 0, stopped = 0;
  while (next < count && slots_.running() < slots_.slots()) startOwn(next++);
  while (arrived < count || stopped < remoteThreads_) {
    if (auto t = finishedHere(slots_)) {
      ++arrived;
      if (finished) finished(*t);
      if (next < count) startOwn(next++);
    }
    while (auto m = receiveIfWaiting(MPI_ANY_SOURCE, kTaskDone)) {
      if (!m->text.empty()) {
        const std::vector<std::string> parts = unframed(m->text);
        if (parts.size() != 2) abortJob("rank " + std::to_string(m->from) + " sent a broken result");
        const int t = std::atoi(parts[0].c_str());
        takeResult(t, parts[1], m->from);
        ++arrived;
        if (finished) finished(t);
      }
      if (next < count) {
        sendText(std::to_string(next++), m->from, kTaskGiven);
      } else {
        sendText("", m->from, kTaskNone);
        ++stopped;
      }
    }
  }
}

// Any other rank: asks for a task for each free thread and runs what it is
// given, until rank 0 has no more for any of them.
void MpiSpreader::follow() {
  for (int s = 0; s < slots_.slots(); ++s) sendText("", 0, kTaskDone);
  int stops = 0;
  while (stops < slots_.slots() || slots_.running() > 0) {
    while (auto m = receiveIfWaiting(0, MPI_ANY_TAG)) {
      if (m->tag == kTaskGiven) startOwn(std::atoi(m->text.c_str()));
      if (m->tag == kTaskNone) ++stops;
    }
    if (auto t = finishedHere(slots_)) {
      sendText(framed({std::to_string(*t), results_[*t]}), 0, kTaskDone);
    }
  }
}

// Every result from rank 0 to every rank, each read into its slot where
// it was made elsewhere.
void MpiSpreader::share(int count) {
  std::string all = worldRank() == 0 ? framed(results_) : std::string();
  long long size = static_cast<long long>(all.size());
  MPI_Bcast(&size, 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
  all.resize(static_cast<std::size_t>(size));
  MPI_Bcast(all.data(), static_cast<int>(size), MPI_CHAR, 0, MPI_COMM_WORLD);
  if (worldRank() == 0) return;
  const std::vector<std::string> parts = unframed(all);
  if (static_cast<int>(parts.size()) != count) abortJob("rank 0 sent broken results");
  for (int t = 0; t < count; ++t) {
    if (!madeHere_[t] && !codec_->decode(t, parts[t])) {
      abortJob("rank 0 sent a result that does not read back");
    }
  }
}

}  // namespace vrfb::mpi
