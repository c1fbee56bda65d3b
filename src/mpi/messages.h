// The messages of the MPI program: texts between ranks, and the frames
// that carry several texts in one message.
#pragma once

#include <mpi.h>

#include <optional>
#include <string>
#include <vector>

namespace vrfb::mpi {

// The tags of the messages between ranks.
enum Tag : int {
  kRequest = 1,  // to rank 0: a thread is free (with the record of the set it finished)
  kAssign = 2,   // from rank 0: the name of the next set
  kStop = 3,     // from rank 0: no more sets
  // The tasks of a batch spread over the ranks (mpi_spreader.h).
  kTaskDone = 4,    // to rank 0: a thread is free (with the result of the task it ran)
  kTaskGiven = 5,   // from rank 0: the number of the next task
  kTaskNone = 6,    // from rank 0: no more tasks in this batch
};

void sendText(const std::string& text, int to, int tag);

// A message waiting from `from` (MPI_ANY_SOURCE: anyone) with `tag`
// (MPI_ANY_TAG: any), received; none when there is none yet.
struct Received {
  std::string text;
  int from = 0;
  int tag = 0;
};
std::optional<Received> receiveIfWaiting(int from, int tag);

// Several texts as one ("<length>\n<text>" each) and back.
std::string framed(const std::vector<std::string>& texts);
std::vector<std::string> unframed(const std::string& text);

int worldRank();
int worldSize();
// An int of rank 0, given to every rank.
int fromRankZero(int value);

}  // namespace vrfb::mpi
