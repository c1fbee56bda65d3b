// The batch on one machine: the sets to fit side by side on the threads of
// this process (batch/set_slots.h), each finished set's files and record
// written before its thread takes up another.
#pragma once

#include "parallel/worker_pool.h"
#include "program/command_line.h"
#include "program/exit.h"

namespace vrfb::program {

// The whole batch of commandLine.batch; the exit status.
// The message of a thread that could not be created.
Failure threadFailure(const parallel::StartFailure& f, int threads);

int runLocalBatch(const CommandLine& commandLine, const char* version);

// How the threads are shared among the sets: as many sets side by side as
// there are threads (each fit then serial inside) unless fewer sets are to
// be fitted, which then share the threads among them. The results do not
// depend on it.
struct SlotShape {
  int slots = 1;
  int threadsPerSlot = 1;
};
SlotShape slotShape(int threads, int sets);

}  // namespace vrfb::program
