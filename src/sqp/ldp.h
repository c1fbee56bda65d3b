// Least-distance programming through the dual non-negative least-squares
// problem.
#pragma once

namespace vrfb::sqp {

// Minimises ||x||_2 subject to G*x >= h (m rows).
//
// g:     m x n matrix, column-major with leading dimension ldg; not changed.
// h:     m doubles; not changed.
// x:     n doubles, out (0 when m == 0 or on failure).
// xnorm: out, ||x||_2.
// w:     (m+2)*(n+1) + 2*m doubles of work; on success w[0..m-1] holds the
//        Lagrange multipliers of the m constraints.
// index: m integers of work.
// mode:  out: 1 success, 2 n <= 0, 3 iteration limit of the dual solver,
//        4 incompatible constraints.
// Allocates nothing.
void LDP(const double* g, int ldg, int m, int n, const double* h, double* x, double& xnorm,
         double* w, int* index, int& mode);

}  // namespace vrfb::sqp
