// Two doubles operated on side by side, for the short element-by-element
// loops of the integrator (a handful of components). Each lane does exactly
// the IEEE operation written, rounded on its own, as the scalar code would:
// the results are the same to the last bit; only the number of instructions
// differs. Loads and stores take any alignment.
#pragma once

#include <cstring>

namespace vrfb {

typedef double Pair __attribute__((vector_size(16)));

inline Pair loadPair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void storePair(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

inline Pair splat(double a) { return Pair{a, a}; }

}  // namespace vrfb
