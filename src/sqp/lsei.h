// Least squares with linear equality and inequality constraints.
#pragma once

namespace vrfb::sqp {

// LSEI(C, d, E, f, G, h, lc, mc, le, me, lg, mg, n, x, xnrm, w, jw, MODE):
// minimises ||E x - f||_2 over x in R^n subject to
//   C x = d   (mc rows, leading dimension lc),
//   G x >= h  (mg rows, leading dimension lg),
// with E of me rows (leading dimension le, me >= n - mc).
//
// The equalities are eliminated by an orthogonal factorisation C Q = [Lc 0]
// (Lc lower triangular); the remaining L = n - mc unknowns solve a problem
// with inequalities only (LSI) or, when mg = 0, an unconstrained
// least-squares problem of minimal length (HFTI with pseudo-rank tolerance
// sqrt(2.22e-16)). C, d, E, f, G and h are overwritten.
//
// Output: x (n); w(1..mc) = the multipliers of the equalities,
// w(mc+1..mc+mg) those of the inequalities (for 1/2 ||E x - f||^2:
// E'(E x - f) = C'w(1..mc) + G'w(mc+1..mc+mg), inequality multipliers >= 0).
// xnrm: the residual norm ||E x - f|| when mc = 0 or mg = 0; with both
// equalities and inequalities it is sqrt(r^2 + ||x1||^2), r the residual of
// the reduced problem and x1 the first mc unknowns in the rotated
// coordinates (a size measure, not the residual; the optimizer does not use
// it).
// Workspace: w of lseiWorkLength(mc, mg, me, n) doubles; jw of max(mg, L)
// integers.
// MODE: 1 success; 2 mc > n; 6 a diagonal element of Lc below 2.22e-16 in
// magnitude; 7 pseudo-rank below L in the mg = 0 case (x holds the
// minimal-length solution nevertheless); otherwise the status of LSI
// (3, 4 or 5).
void LSEI(double* C, double* d, double* E, double* f, double* G, double* h, int lc, int mc,
          int le, int me, int lg, int mg, int n, double* x, double& xnrm, double* w, int* jw,
          int& MODE);

// Doubles of w that LSEI uses for these dimensions: with L = n - mc,
// (L+1)(mg+2) + 2 mg + 2 mc + me L + me + mg L; 0 when mc > n (LSEI then
// returns at once).
int lseiWorkLength(int mc, int mg, int me, int n);

}  // namespace vrfb::sqp
