/*
 * Sums squares in a fixed pairing, which fixes how the rounding falls, and builds the index list
 * that selects every parameter.
 */
#include "lsfit/residual_model.h"

#include <numeric>

namespace vrfb::lsfit {

double sumOfSquares(const double* r, int M) {
  double sum = 0.0;
  int i = 0;
  for (; i + 1 < M; i += 2) sum = sum + (r[i] * r[i] + r[i + 1] * r[i + 1]);
  if (i < M) sum = sum + r[i] * r[i];
  return sum;
}

std::vector<int> allParameters(int P) {
  std::vector<int> all(P);
  std::iota(all.begin(), all.end(), 0);
  return all;
}

}  // namespace vrfb::lsfit
