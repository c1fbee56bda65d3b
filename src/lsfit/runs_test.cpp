/*
 * Walks each interleaved series once, keeping only the sign of its last counted residual, so
 * counted neighbours pair up across a skipped one.
 */
#include "lsfit/runs_test.h"

#include <cmath>

namespace vrfb::lsfit {

RunsTest runsTest(const double* r, const unsigned char* counted, int M, int stride) {
  RunsTest t;
  for (int s = 0; s < stride; ++s) {
    bool have = false;
    bool positive = false;
    for (int k = s; k < M; k += stride) {
      if (counted != nullptr && !counted[k]) continue;
      const bool now = r[k] > 0;
      if (have) {
        ++t.pairs;
        if (now != positive) ++t.changes;
      }
      positive = now;
      have = true;
    }
  }
  if (t.pairs >= kRunsTestPairs) {
    // With 10 pairs and 2 changes, z = (2 - 5) / 1.58, about -1.9.
    t.z = (t.changes - 0.5 * t.pairs) / (0.5 * std::sqrt(static_cast<double>(t.pairs)));
  }
  return t;
}

}  // namespace vrfb::lsfit
