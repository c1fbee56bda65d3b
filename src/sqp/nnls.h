// Non-negative least squares by the active-set method.
#pragma once

namespace vrfb::sqp {

// Minimises ||A*x - b||_2 subject to x >= 0.
//
// a:     m x n matrix, column-major with leading dimension mda; overwritten
//        by Q*A (the leading block of the passive columns is triangular).
// b:     m doubles; overwritten by Q*b.
// x:     n doubles, out: the solution (the last feasible iterate on failure).
// rnorm: out, Euclidean norm of the final residual.
// w:     n doubles, out: the dual vector A'(b - A*x) (0 on passive
//        components; all 0 when the passive set fills all m rows).
// z:     m doubles of scratch.
// index: n integers, out: index[0..nsetp-1] the passive set (x > 0), the
//        rest the variables held at zero.
// mode:  out: 1 success, 2 m <= 0 or n <= 0, 3 more than 3*n solves of the
//        passive system, or the passive set emptied while variables were
//        removed.
// Allocates nothing.
void NNLS(double* a, int mda, int m, int n, double* b, double* x, double& rnorm, double* w,
          double* z, int* index, int& mode);

}  // namespace vrfb::sqp
