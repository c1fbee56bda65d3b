// LU factorisation by Gaussian elimination with partial pivoting, and the
// matching solves, for a full matrix (DGEFA, DGESL) and for a band matrix in
// band storage (DGBFA, DGBSL).
//
// Storage. Matrices are column by column with leading dimension LDA; element
// (i, j) of the formulas is A[(i-1) + (j-1)*LDA]; vectors are 1-based in the
// formulas, IPVT[k-1] is IPVT(k).
//
// Full matrix A(LDA, N), LDA >= N >= 1. On return from DGEFA the upper
// triangle, diagonal included, holds U; below the diagonal column k holds the
// elimination multipliers of step k negated, in the row order reached after
// the interchange of step k.
//
// Band matrix ABD(LDA, N), LDA >= 2*ML + MU + 1, N >= 1. With M = ML + MU + 1,
// A(i, j) is stored in ABD(i - j + M, j): the main diagonal in row M, the
// upper diagonals in rows ML+1 .. M-1, the lower ones in rows M+1 .. M+ML.
// Rows 1 .. ML are workspace for fill-in (need not be cleared by the caller).
// On return U (upper bandwidth ML + MU) is in rows 1 .. M and the negated
// multipliers in rows M+1 .. M+ML.
//
// IPVT(k) is the row interchanged with row k at step k; IPVT(N) = N.
// INFO = 0 when every pivot is non-zero, otherwise the largest k with
// U(k, k) = 0. A zero pivot does not stop the elimination.
//
// The solves take b in B and return x in B: JOB = 0 solves A*x = b, any other
// JOB the transposed system A'*x = b. They must only be used after a
// factorisation with INFO = 0 (zero diagonals are not guarded).
//
// Nothing here allocates or prints. DGEFA also says whether every element
// of the N columns, over the full LDA height, is zero (LuMatrix::AllZero);
// the factorisation then runs anyway and ends with INFO = N. Reporting that
// is the caller's business.
#pragma once

namespace vrfb {

// What DGEFA found when it looked at the whole matrix before factoring it.
enum class LuMatrix { Ordinary, AllZero };

LuMatrix DGEFA(double* A, int LDA, int N, int* IPVT, int& INFO);
void DGESL(const double* A, int LDA, int N, const int* IPVT, double* B, int JOB);
void DGBFA(double* ABD, int LDA, int N, int ML, int MU, int* IPVT, int& INFO);
void DGBSL(const double* ABD, int LDA, int N, int ML, int MU, const int* IPVT, double* B,
           int JOB);

}  // namespace vrfb
