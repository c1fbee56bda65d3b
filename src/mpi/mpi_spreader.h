// MpiSpreader: the long batches of one run (the starts of a multi-start,
// the profile walks, the restarts; lsfit/task_spreader.h) spread over the
// ranks of an MPI job, every rank running the same analysis.
//
// Each rank runs tasks on threads of its own (--threads of them, each task
// serial inside, like a batch on that rank's pool); its calling thread only
// talks to the other ranks. Rank 0 hands the task numbers out, to its own
// threads and to the other ranks' as they come free (fits differ in cost);
// a rank sends each result it made to rank 0 as bytes, and once every
// result is there rank 0 sends them all to every rank, which reads the
// others' into their slots. So every rank leaves the batch with the same
// results, to the last bit, as a run that made them all itself, and goes
// on to the next step in step with the others. The simulations each rank
// made are summed over the ranks for the tally.
//
// Only each rank's calling thread calls MPI (MPI_THREAD_FUNNELED). When a
// rank dies, the MPI runtime ends the job.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/set_slots.h"
#include "lsfit/task_spreader.h"

namespace vrfb::mpi {

class MpiSpreader final : public lsfit::TaskSpreader {
 public:
  // `threads` task threads on this rank; called by every rank.
  explicit MpiSpreader(int threads);

  // Every thread was created, or the first that was not.
  std::optional<parallel::StartFailure> started() { return slots_.started(); }
  int threads() const { return slots_.threads(); }
  // Counts the threads over the ranks; called by every rank, after started().
  void countThreads();

  void run(int count, FunctionRef<void(int)> task, const lsfit::TaskCodec& codec,
           FunctionRef<void(int)> finished, lsfit::TaskTally* tally) override;

 private:
  void lead(int count, FunctionRef<void(int)> finished);
  void follow();
  void startOwn(int task);
  void share(int count);
  void takeResult(int task, const std::string& bytes, int from);

  // The batch running now: what a thread runs and encodes.
  FunctionRef<void(int)> task_;
  const lsfit::TaskCodec* codec_ = nullptr;
  std::vector<std::string> results_;     // [count] the encoded results
  std::vector<unsigned char> madeHere_;  // [count] the task ran on this rank
  int remoteThreads_ = 0;  // rank 0: the other ranks' threads
  batch::SetSlots slots_;
};

}  // namespace vrfb::mpi
