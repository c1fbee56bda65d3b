/*
 * Passes the state between the stages as formatted text, so that writing and rereading it does the
 * rounding.
 */
#include "cell/handover.h"

#include "cell/run_settings.h"
#include "io/free_format.h"

namespace vrfb::cell {

void Handover::store(const double* Y) {
  record_ = io::record({Y[0], Y[1], Y[2], Y[3], Y[4], Y[5], Y[6]});
}

bool Handover::take(double* Y) {
  // Scratch space, so a record that fails partway cannot leave Y half overwritten.
  double v[kStateSize];
  io::FreeFormatReader in = io::FreeFormatReader::fromText("stage hand-over", record_);
  const bool complete =
      !in.read({&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]}).has_value();
  if (complete) {
    for (int i = 0; i < kStateSize; ++i) Y[i] = v[i];
  }
  record_.clear();
  return complete;
}

}  // namespace vrfb::cell
