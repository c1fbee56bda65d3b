// Two doubles operated on side by side, for the short element-by-element
// loops of the integrator and the LU routines (a handful of components).
// Each lane does exactly the IEEE operation written, rounded on its own, as
// the scalar code would: the results are the same to the last bit; only the
// number of instructions differs. Loads and stores take any alignment.
//
// withFixedSize hands a count of 2 to 8 to its function as a constant known
// when compiling (loops without control), any other count as 0, meaning
// "the count given at run time". The kernels below take the count that way:
// Fixed > 0 is the count, otherwise count is.
#pragma once

#include <cstring>
#include <type_traits>

namespace vrfb {

typedef double Pair __attribute__((vector_size(16)));

inline Pair loadPair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void storePair(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

inline Pair splat(double a) { return Pair{a, a}; }

// f(std::integral_constant<int, n>{}) for n = 2..8, f(std::integral_constant<int, 0>{})
// for any other n.
template <class F>
inline decltype(auto) withFixedSize(int n, F&& f) {
  switch (n) {
    case 2: return f(std::integral_constant<int, 2>{});
    case 3: return f(std::integral_constant<int, 3>{});
    case 4: return f(std::integral_constant<int, 4>{});
    case 5: return f(std::integral_constant<int, 5>{});
    case 6: return f(std::integral_constant<int, 6>{});
    case 7: return f(std::integral_constant<int, 7>{});
    case 8: return f(std::integral_constant<int, 8>{});
    default: return f(std::integral_constant<int, 0>{});
  }
}

// x <- t*x.
template <int Fixed = 0>
inline void scalePairs(int count, double t, double* x) {
  const int n = Fixed > 0 ? Fixed : count;
  int i = 0;
#pragma GCC unroll 4
  for (; i + 1 < n; i += 2) storePair(x + i, splat(t) * loadPair(x + i));
  if (i < n) x[i] = t * x[i];
}

// z <- x + y (z may be x or y).
template <int Fixed = 0>
inline void addPairs(int count, const double* x, const double* y, double* z) {
  const int n = Fixed > 0 ? Fixed : count;
  int i = 0;
#pragma GCC unroll 4
  for (; i + 1 < n; i += 2) storePair(z + i, loadPair(x + i) + loadPair(y + i));
  if (i < n) z[i] = x[i] + y[i];
}

// DAXPY with unit increments for vectors that do not overlap: y <- y + t*x,
// nothing for n <= 0 or t = 0.
inline void axpyPairs(int n, double t, const double* x, double* y) {
  if (n <= 0 || t == 0.0) return;
  int i = 0;
  for (; i + 1 < n; i += 2) storePair(y + i, loadPair(y + i) + splat(t) * loadPair(x + i));
  if (i < n) y[i] = y[i] + t * x[i];
}

}  // namespace vrfb
