// Least squares of possibly deficient rank: Householder triangularisation
// with column pivoting and a pseudo-rank tolerance.
#pragma once

namespace vrfb::sqp {

// Solves A*X ~= B in the least-squares sense; among the solutions for the
// pseudo-rank krank returns the one of minimal length.
//
// a:     m x n, column-major, leading dimension mda; overwritten by the
//        factorisation.
// b:     nb right sides, column-major, leading dimension mdb >= max(m, n);
//        the solution X (n rows) replaces them.
// tau:   pseudo-rank tolerance: krank is the number of leading diagonal
//        elements of the pivoted triangular factor with magnitude > tau.
// krank: out. A pseudo-rank below n is not an error; the caller decides.
// rnorm: nb doubles, out: residual norm of each right side.
// h, g:  n doubles of work each; ip: n integers of work (the pivot record).
// krank = 0 (m or n empty, or every diagonal <= tau) gives X = 0.
// Allocates nothing.
void HFTI(double* a, int mda, int m, int n, double* b, int mdb, int nb, double tau,
          int& krank, double* rnorm, double* h, double* g, int* ip);

}  // namespace vrfb::sqp
