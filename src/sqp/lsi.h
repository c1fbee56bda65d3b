// Least squares with linear inequality constraints, by reduction to a
// least-distance problem.
#pragma once

namespace vrfb::sqp {

// LSI(E, f, G, h, le, me, lg, mg, n, x, xnorm, w, jw, MODE): minimises
// ||E x - f||_2 over x in R^n subject to G x >= h, where E is me x n (me >= n,
// leading dimension le) and G is mg x n (leading dimension lg).
//
// E is triangularised in place by Householder transformations (E = Q R),
// G is replaced by G R^-1 and h by h - G R^-1 Q'f; the least-distance problem
// min ||z|| s.t. (G R^-1) z >= h' is solved by LDP and x = R^-1 (z + Q'f).
// E, f, G and h are overwritten.
//
// Output: x (n), xnorm = the residual norm ||E x - f||, w(1..mg) = the
// Lagrange multipliers of the inequality rows.
// Workspace: w of (n+1)(mg+2) + 2 mg doubles, jw of mg integers.
// MODE: 1 success; 5 a diagonal element of R below 2.22e-16 in magnitude;
// otherwise the status of LDP (2 wrong dimensions, 3 iteration limit of the
// non-negative least-squares solver, 4 incompatible constraints).
void LSI(double* E, double* f, double* G, double* h, int le, int me, int lg, int mg, int n,
         double* x, double& xnorm, double* w, int* jw, int& MODE);

}  // namespace vrfb::sqp
