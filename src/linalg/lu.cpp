#include "linalg/lu.h"

#include <algorithm>
#include <cassert>

#include "common/onebased.h"
#include "linalg/blas.h"
#include "linalg/pairs.h"

namespace vrfb {

namespace {

// True when every element of the first N columns is zero over the whole
// leading-dimension height (rows past N included).
bool allZero(const double* A, int LDA, int N) {
  Mat1 a(A, LDA);
  for (int j = 1; j <= N; ++j) {
    for (int i = 1; i <= LDA; ++i) {
      if (a(i, j) != 0.0) return false;
    }
  }
  return true;
}

// DGESL with JOB = 0; Fixed > 0 is N known when compiling (the integrator
// solves systems of a handful of equations hundreds of times per
// integration), the same operations in the same order.
template <int Fixed>
void solveFactored(const double* A, int LDA, int count, const int* IPVT, double* B) {
  const int N = Fixed > 0 ? Fixed : count;
  Mat1 a(A, LDA);
  Vec1 ipvt(IPVT);
  Vec1 b(B);
  // Solve L*y = b, applying the interchanges in the order of elimination.
#pragma GCC unroll 8
  for (int k = 1; k <= N - 1; ++k) {
    const int l = ipvt(k);
    const double t = b(l);
    if (l != k) {
      b(l) = b(k);
      b(k) = t;
    }
    axpyPairs(N - k, t, a.at(k + 1, k), b.at(k + 1));
  }
  // Solve U*x = y by columns.
#pragma GCC unroll 8
  for (int k = N; k >= 1; --k) {
    b(k) = b(k) / a(k, k);
    const double t = -b(k);
    axpyPairs(k - 1, t, a.at(1, k), b.at(1));
  }
}

// The factorization; Fixed > 0 is N known when compiling (loops without
// control), the same operations in the same order.
template <int Fixed>
LuMatrix factor(double* A, int LDA, int count, int* IPVT, int& INFO) {
  const int N = Fixed > 0 ? Fixed : count;
  Mat1 a(A, LDA);
  Vec1 ipvt(IPVT);

  const LuMatrix found = allZero(A, LDA, N) ? LuMatrix::AllZero : LuMatrix::Ordinary;

  INFO = 0;
#pragma GCC unroll 8
  for (int k = 1; k <= N - 1; ++k) {
    // Pivot: the largest magnitude at or below the diagonal; IDAMAX takes the
    // first on ties, so the smaller row wins.
    const int l = IDAMAX(N - k + 1, a.at(k, k), 1) + k - 1;
    ipvt(k) = l;

    // A zero pivot column is already eliminated: record it and go on.
    if (a(l, k) == 0.0) {
      INFO = k;
      continue;
    }

    if (l != k) std::swap(a(l, k), a(k, k));
    // Store the multipliers negated, so that elimination and the forward
    // solve are both plain updates y = y + t*x.
    const double t = -1.0 / a(k, k);
    DSCAL(N - k, t, a.at(k + 1, k), 1);

    // Row elimination, column by column so that the inner loop runs down a
    // contiguous column.
#pragma GCC unroll 8
    for (int j = k + 1; j <= N; ++j) {
      const double tj = a(l, j);
      if (l != k) {
        a(l, j) = a(k, j);
        a(k, j) = tj;
      }
      axpyPairs(N - k, tj, a.at(k + 1, k), a.at(k + 1, j));
    }
  }
  ipvt(N) = N;
  if (a(N, N) == 0.0) INFO = N;
  return found;
}

}  // namespace

LuMatrix DGEFA(double* A, int LDA, int N, int* IPVT, int& INFO) {
  assert(N >= 1 && LDA >= N);
  return withFixedSize(N, [&](auto fixed) {
    return factor<decltype(fixed)::value>(A, LDA, N, IPVT, INFO);
  });
}

void DGESL(const double* A, int LDA, int N, const int* IPVT, double* B, int JOB) {
  assert(N >= 1 && LDA >= N);
  Mat1 a(A, LDA);
  Vec1 ipvt(IPVT);
  Vec1 b(B);

  if (JOB == 0) {
    withFixedSize(N, [&](auto fixed) {
      solveFactored<decltype(fixed)::value>(A, LDA, N, IPVT, B);
    });
    return;
  }

  // Solve U'*y = b: each unknown is one dot product down a column of U.
  for (int k = 1; k <= N; ++k) {
    const double t = DDOT(k - 1, a.at(1, k), 1, b.at(1), 1);
    b(k) = (b(k) - t) / a(k, k);
  }
  // Solve L'*x = y, undoing the interchanges in reverse order.
  for (int k = N - 1; k >= 1; --k) {
    b(k) = b(k) + DDOT(N - k, a.at(k + 1, k), 1, b.at(k + 1), 1);
    const int l = ipvt(k);
    if (l != k) std::swap(b(l), b(k));
  }
}

void DGBFA(double* ABD, int LDA, int N, int ML, int MU, int* IPVT, int& INFO) {
  assert(N >= 1 && ML >= 0 && MU >= 0 && LDA >= 2 * ML + MU + 1);
  Mat1 abd(ABD, LDA);
  Vec1 ipvt(IPVT);
  const int M = ML + MU + 1;

  INFO = 0;

  // Interchanges can move a row up to ML places, which widens U to ML + MU
  // upper diagonals; rows 1..ML of each column hold that fill-in. Clear the
  // part of it in the first columns that elimination reaches before the
  // column-by-column clearing below starts.
  const int j1 = std::min(N, M) - 1;
  for (int jz = MU + 2; jz <= j1; ++jz) {
    for (int i = M + 1 - jz; i <= ML; ++i) abd(i, jz) = 0.0;
  }
  int jz = j1;
  int ju = 0;

  for (int k = 1; k <= N - 1; ++k) {
    // Clear the fill-in rows of the column that enters the band now.
    ++jz;
    if (jz <= N && ML >= 1) {
      for (int i = 1; i <= ML; ++i) abd(i, jz) = 0.0;
    }

    const int lm = std::min(ML, N - k);
    int l = IDAMAX(lm + 1, abd.at(M, k), 1) + M - 1;
    ipvt(k) = l + k - M;

    if (abd(l, k) == 0.0) {
      INFO = k;
      continue;
    }

    if (l != M) std::swap(abd(l, k), abd(M, k));
    const double t = -1.0 / abd(M, k);
    DSCAL(lm, t, abd.at(M + 1, k), 1);

    // Columns k+1..ju are touched by this step: the band of row k after the
    // interchange. In column j the pivot row and row k sit one storage row
    // higher than in column j-1.
    ju = std::min(std::max(ju, MU + ipvt(k)), N);
    int mm = M;
    for (int j = k + 1; j <= ju; ++j) {
      --l;
      --mm;
      const double tj = abd(l, j);
      if (l != mm) {
        abd(l, j) = abd(mm, j);
        abd(mm, j) = tj;
      }
      DAXPY(lm, tj, abd.at(M + 1, k), 1, abd.at(mm + 1, j), 1);
    }
  }
  ipvt(N) = N;
  if (abd(M, N) == 0.0) INFO = N;
}

void DGBSL(const double* ABD, int LDA, int N, int ML, int MU, const int* IPVT, double* B,
           int JOB) {
  assert(N >= 1 && ML >= 0 && MU >= 0 && LDA >= 2 * ML + MU + 1);
  Mat1 abd(ABD, LDA);
  Vec1 ipvt(IPVT);
  Vec1 b(B);
  const int M = ML + MU + 1;

  if (JOB == 0) {
    // Solve L*y = b; with no lower diagonals L is the identity.
    if (ML != 0) {
      for (int k = 1; k <= N - 1; ++k) {
        const int lm = std::min(ML, N - k);
        const int l = ipvt(k);
        const double t = b(l);
        if (l != k) {
          b(l) = b(k);
          b(k) = t;
        }
        DAXPY(lm, t, abd.at(M + 1, k), 1, b.at(k + 1), 1);
      }
    }
    // Solve U*x = y; column k of U has min(k, M) - 1 elements above the
    // diagonal, in storage rows la..M-1.
    for (int k = N; k >= 1; --k) {
      b(k) = b(k) / abd(M, k);
      const int lm = std::min(k, M) - 1;
      const int la = M - lm;
      const int lb = k - lm;
      const double t = -b(k);
      DAXPY(lm, t, abd.at(la, k), 1, b.at(lb), 1);
    }
    return;
  }

  // Solve U'*y = b.
  for (int k = 1; k <= N; ++k) {
    const int lm = std::min(k, M) - 1;
    const int la = M - lm;
    const int lb = k - lm;
    const double t = DDOT(lm, abd.at(la, k), 1, b.at(lb), 1);
    b(k) = (b(k) - t) / abd(M, k);
  }
  // Solve L'*x = y.
  if (ML != 0) {
    for (int k = N - 1; k >= 1; --k) {
      const int lm = std::min(ML, N - k);
      b(k) = b(k) + DDOT(lm, abd.at(M + 1, k), 1, b.at(k + 1), 1);
      const int l = ipvt(k);
      if (l != k) std::swap(b(l), b(k));
    }
  }
}

}  // namespace vrfb
