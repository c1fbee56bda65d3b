// The quadratic subproblem of the optimizer, posed and solved as a linear
// least-squares problem with linear constraints.
#pragma once

namespace vrfb::sqp {

// LSQ(NCON, NEQC, n, nf, LDCON, A, g, CJAC, CVAL, xl, xu, x, y, w, jw, MODE):
// minimises the model 1/2 s'Bs + g's over the step s (n unknowns) subject to
//   CJAC(j,.) s + CVAL(j) = 0    j = 1..NEQC,
//   CJAC(j,.) s + CVAL(j) >= 0   j = NEQC+1..NCON,
//   xl <= s <= xu                (NaN and infinite entries are left out),
// where B = L D L' is given by the packed factor A (see PackedLDL).
//
// Ordinary or relaxed problem: when n(n+1)/2 + 1 = nf every unknown has a
// factor column. Otherwise the factor has n-1 columns and unknown n is the
// relaxation variable of the optimizer: it carries no linear term and is
// weighted in the least-squares matrix by A(nf), used directly.
//
// The model is written as ||E s - f||^2 with E = D^1/2 L' (upper triangular)
// and f = -(E')^-1 g, and handed to LSEI with the equality and the
// inequality rows (general rows first, then one row per present lower bound,
// then one per present upper bound, in variable order).
//
// Output: x (n) = the step, clipped into [xl, xu] by BOUND whatever the
// status; on success y(1..NCON) = the constraint multipliers and
// y(NCON+1..NCON+2nc) = quiet NaN (nc = factor columns: bound multipliers are
// not returned). CJAC has leading dimension LDCON, CVAL holds LDCON values.
// Workspace: w of lsqWorkLength(NCON, NEQC, n) doubles, jw of
// max(NCON-NEQC+2n, n-NEQC) integers.
// MODE: the status of LSEI (1 success, 2..7 failures). NEQC > n gives 2 at
// once without touching w (lsqWorkLength is then 0).
void LSQ(int NCON, int NEQC, int n, int nf, int LDCON, const double* A, const double* g,
         const double* CJAC, const double* CVAL, const double* xl, const double* xu, double* x,
         double* y, double* w, int* jw, int& MODE);

// Doubles of w that LSQ uses for n unknowns: the least-squares matrix, its
// right side, the equality and inequality rows with room for every bound,
// and the workspace of LSEI.
int lsqWorkLength(int NCON, int NEQC, int n);

}  // namespace vrfb::sqp
