/*
 * Moves byte strings between ranks by blocking send and polled receive; framed() packs several
 * texts into one message and unframed() splits it after receipt. MPI must be initialised before
 * any call that uses it.
 */
#include "mpi/messages.h"

#include <cstdlib>

namespace vrfb::mpi {

void sendText(const std::string& text, int to, int tag) {
  MPI_Send(text.data(), static_cast<int>(text.size()), MPI_CHAR, to, tag, MPI_COMM_WORLD);
}

std::optional<Received> receiveIfWaiting(int from, int tag) {
  int waiting = 0;
  MPI_Status status;
  MPI_Iprobe(from, tag, MPI_COMM_WORLD, &waiting, &status);
  if (!waiting) return std::nullopt;
  int count = 0;
  MPI_Get_count(&status, MPI_CHAR, &count);
  Received r;
  r.text.resize(static_cast<std::size_t>(count));
  r.from = status.MPI_SOURCE;
  r.tag = status.MPI_TAG;
  // Takes the probed source and tag, not the caller's wildcards, which could match another message
  // than the one sized.
  MPI_Recv(r.text.data(), count, MPI_CHAR, r.from, r.tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  return r;
}

std::string framed(const std::vector<std::string>& texts) {
  std::string out;
  // {"ab", ""} becomes "2\nab0\n"; counted lengths let texts hold newlines.
  for (const std::string& t : texts) out += std::to_string(t.size()) + "\n" + t;
  return out;
}

std::vector<std::string> unframed(const std::string& text) {
  std::vector<std::string> texts;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    const std::size_t n = std::strtoul(text.c_str() + at, nullptr, 10);
    texts.push_back(text.substr(end + 1, n));
    at = end + 1 + n;
  }
  return texts;
}

int worldRank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

int worldSize() {
  int n = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &n);
  return n;
}

int fromRankZero(int value) {
  // Collective: every rank must call it, and the others' own value is overwritten.
  MPI_Bcast(&value, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return value;
}

}  // namespace vrfb::mpi
