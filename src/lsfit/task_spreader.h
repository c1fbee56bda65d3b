// TaskSpreader: where the batches of long independent tasks of a run (the
// starts of a multi-start, the profile walks, the restarts of a fit) run
// when several processes share the run. Every process runs the same
// computation up to such a batch, from the same inputs; the spreader runs
// each task in one of them and hands its result, as bytes, to every other,
// so that each process goes on from the same state, the same bits as if it
// had run every task itself. An implementation lives beside the program
// that starts the processes; this library only calls it.
//
// The caller's codec turns task i's result (what task(i) wrote to its own
// slot) into bytes, and bytes into that slot. The bytes go between
// processes of the same program on the same kind of machine: doubles are
// sent as their bytes.
#pragma once

#include <string>

#include "common/function_ref.h"

namespace vrfb::lsfit {

struct TaskCodec {
  // Task i's result, after task(i) has run in this process.
  FunctionRef<std::string(int)> encode;
  // The bytes of task i's result into its slot; false when they do not
  // read back (they are not what encode made).
  FunctionRef<bool(int, const std::string&)> decode;
};

// A count the tasks add to besides their results (the simulations made):
// what this process has counted, read before and after a batch, and the
// part of a batch's count that the other processes made.
class TaskTally {
 public:
  virtual ~TaskTally() = default;
  virtual long counted() const = 0;
  virtual void addElsewhere(long count) = 0;
  // The same for a second count, the work the simulations made in integer
  // units (a tally without one keeps these as they are).
  virtual long long workCounted() const { return 0; }
  virtual void addWorkElsewhere(long long work) { (void)work; }
};

class TaskSpreader {
 public:
  virtual ~TaskSpreader() = default;

  // Runs task(0) .. task(count-1), each in one process, each once; returns
  // in every process when every result is in its slot there. `finished`
  // (may be null) is called in the leading process, on its calling thread,
  // once for each task as its result arrives. `tally` (may be null) is
  // given the counts the other processes made.
  virtual void run(int count, FunctionRef<void(int)> task, const TaskCodec& codec,
                   FunctionRef<void(int)> finished, TaskTally* tally) = 0;
};

}  // namespace vrfb::lsfit
