// Sequential least-squares quadratic programming by reverse communication.
//
// SQPOPT minimises a smooth objective f(x) of NVAR variables subject to
//   c_j(x) = 0   for j = 1..NEQC            (equality constraints),
//   c_j(x) >= 0  for j = NEQC+1..NCON       (inequality constraints),
//   XLOW <= x <= XUPP                        (simple bounds).
// Every iteration solves a quadratic model (a damped-BFGS approximation of the
// Lagrangian's Hessian, kept as a packed L*D*L' factor) with the linearised
// constraints as a linear least-squares problem, then searches along the
// resulting direction on an L1 exact-penalty merit function.
//
// The optimizer never evaluates anything itself: it returns with a request in
// MODE, the caller evaluates and calls again. A run goes from a call with
// MODE = 0 to the first exit with a MODE other than -1 and 1.
//
// Arguments (vectors are pointers to their first element, element k at p[k-1];
// matrices are stored column by column with leading dimension LDCON):
//   NCON      number of constraints, the equalities first; may be 0.
//   NEQC      number of equality constraints (the first NEQC of the NCON).
//   LDCON     leading dimension of CVAL and CJAC, at least max(1, NCON).
//   NVAR      number of variables.
//   X         [NVAR] current point; every trial point and new iterate is
//             written here.
//   XLOW      [NVAR] lower bounds; a NaN entry means "no lower bound".
//   XUPP      [NVAR] upper bounds; a NaN entry means "no upper bound".
//             An infinite bound (-inf below, +inf above) is no bound either:
//             its step bound is left out of the subproblem like a NaN one.
//   FVAL      objective value at X.
//   CVAL      [LDCON] constraint values at X.
//   GRAD      [NVAR+1] objective gradient at X; element NVAR+1 is scratch
//             (set to 0 for the relaxed subproblem).
//   CJAC      [LDCON x (NVAR+1)] row j = gradient of constraint j at X;
//             column NVAR+1 is scratch written for the relaxed subproblem.
//   ACC       requested accuracy. A negative value selects the derivative-free
//             line search (golden section / parabolic minimisation of the
//             merit function over step factors in [0.1, 1]) instead of the
//             backtracking search; ACC is replaced by |ACC| on the first call.
//             Its step factor never falls below 0.1, so it cannot shorten a
//             model step that is far too long (as the first one from the
//             identity factor is when the gradient is large): on badly
//             scaled problems without bounds it may run away where the
//             backtracking search converges.
//             A trial point whose objective or constraint values are NaN
//             (a failed evaluation) is never worth more than any number: the
//             backtracking search cuts the step to a tenth, the
//             derivative-free search ranks it worst, and should that search
//             end on such a point it goes on backtracking from there. Only
//             the eleventh trial of a backtracking search is taken whatever
//             its value.
//   ITER      on the first call the iteration limit; afterwards the number of
//             iterations begun.
//   MODE      reverse-communication code, see below.
//   WORK      [LENWORK] real workspace; leave it untouched between calls.
//   LENWORK   length of WORK (see "Workspace").
//   JWORK     [LENJWORK] integer workspace of the subproblem.
//   LENJWORK  length of JWORK.
//   state     persistent scalars of the run (iteration limit, line-search
//             state, ...). The caller owns it and passes the same object on
//             every call of one run; it needs no initialisation before the
//             MODE = 0 call. Separate objects (with separate WORK/JWORK) let
//             several optimisations proceed side by side.
//
// MODE on entry:
//    0   start: X is the start point, FVAL, CVAL, GRAD, CJAC are evaluated at
//        X, ITER is the iteration limit, ACC the accuracy.
//   >0   (normally 1) FVAL and CVAL have been evaluated at the X written by the
//        previous call.
//   <0   (normally -1) GRAD and CJAC have been evaluated at X.
// MODE on exit:
//   -1   a new iterate is in X: evaluate GRAD and CJAC there, call with -1.
//    0   converged; X is the solution.
//    1   a line-search trial point is in X: evaluate FVAL and CVAL, call with 1.
//    2   subproblem dimensions wrong (more equality constraints than variables).
//    3   non-negative least-squares solver exceeded its iteration limit (or
//        emptied its positive set).
//    4   linearised inequality constraints incompatible, also after relaxing.
//    5   least-squares matrix of the inequality-constrained subproblem singular.
//    6   equality-constraint matrix of the subproblem singular.
//    7   equality-constrained subproblem without inequalities rank deficient.
//    8   no descent direction after the factor has been reset the maximum
//        number of times, and the relaxed convergence test failed: that
//        test asks for a small change of the objective or a short step, a
//        slope below 10*ACC, and a constraint violation below 10*ACC (so an
//        infeasible point, e.g. of constraints that cannot be met, never
//        ends a run with MODE 0).
//    9   more than the iteration limit of iterations (ITER = limit + 1).
//   >=10010  workspace too small: MODE = 1000*max(10, need of WORK)
//        + max(10, need of JWORK); see "Workspace".
// Codes 2..9 and >= 10010 end the run; X is then the last accepted iterate.
//
// Workspace. With p = NVAR+1 and q = NCON-NEQC+2p, the length test on every
// call requires
//   LENWORK  >= sqpWorkTested(NCON, NEQC, NVAR)
//            =  (3p+NCON)(p+1) + (p-NEQC+1)(q+2) + 2q + (p+q)(p-NEQC)
//               + 2 NEQC + (p NVAR)/2 + 2 NCON + 3 NVAR + 4p + 1,
//   LENJWORK >= sqpJworkNeeded(NCON, NEQC, NVAR) = max(q, p-NEQC).
// For NCON = NEQC = 0, NVAR = 5 these are 411 and 12. A shorter workspace
// returns the combined code above at once and changes nothing else.
//
// Room for the subproblem. The tested length counts NCON entries for the
// penalty weights and for the constraint multipliers, but WORK reserves LDCON
// for each; when LDCON > NCON the subproblem may therefore need up to
// 2*(LDCON-NCON) elements more than tested (the relaxed subproblem with
// NVAR+1 unknowns always does). The full length is
//   sqpWorkNeeded(NCON, NEQC, LDCON, NVAR) = sqpWorkTested(...) + 2*(LDCON-NCON)
// (413 for NCON = NEQC = 0, LDCON = 1, NVAR = 5). Before every subproblem
// solve SQPOPT checks that the subproblem fits in what LENWORK really
// provides; if it does not, it returns the workspace code computed with
// sqpWorkNeeded (e.g. 413012) with X at the current iterate. So nothing is
// ever read or written beyond WORK[LENWORK-1], and a caller that passes
// LENWORK >= sqpWorkNeeded never meets this exit.
#pragma once

#include "sqp/linmin.h"

namespace vrfb::sqp {

// Scalars the iteration keeps between calls of one run.
struct SqpState {
  int MAXITER = 0;     // iteration limit, from ITER on the first call
  int EXACTLS = 0;     // 1: derivative-free line search (ACC < 0 on the first call)
  double TOLREL = 0;   // relaxed tolerance 10*ACC
  int NRESET = 0;      // resets of the factor to the identity in this run
  int NTRIAL = 0;      // trial points of the current line search / LINMIN's state code
  double ALPHA = 0;    // current step factor of the line search
  double FSAVE = 0;    // objective at XSAVE
  double MERIT0 = 0;   // merit function at XSAVE
  double DIRDER = 0;   // directional derivative of the merit along SDIR
  double RELAXF = 1;   // 1 - delta (delta: relaxation variable of the subproblem)
  LinminState linmin;  // state of the derivative-free line search
};

// Partition of WORK, as 1-based positions of the starts of its parts: the
// penalty weights (LDCON), the packed factor L*D*L' (NVAR*(NVAR+1)/2) with
// the relaxation weight behind it at RELAXWT, the saved iterate (NVAR), the
// multipliers (LDCON + 2*NVAR), the step and two work vectors (NVAR+1
// each), then the subproblem's workspace.
struct SqpWorkLayout {
  int PENWT, LFAC, RELAXWT, XSAVE, MULT, SDIR, UVEC, VVEC, SUBWORK;
};
SqpWorkLayout sqpWorkLayout(int LDCON, int NVAR);

// Length of WORK that the entry test requires (see "Workspace" above).
int sqpWorkTested(int NCON, int NEQC, int NVAR);
// Length of WORK that also holds the relaxed subproblem for this LDCON.
int sqpWorkNeeded(int NCON, int NEQC, int LDCON, int NVAR);
// Length of JWORK that the entry test requires.
int sqpJworkNeeded(int NCON, int NEQC, int NVAR);

void SQPOPT(int NCON, int NEQC, int LDCON, int NVAR, double* X, const double* XLOW,
            const double* XUPP, double FVAL, const double* CVAL, double* GRAD, double* CJAC,
            double& ACC, int& ITER, int& MODE, double* WORK, int LENWORK, int* JWORK,
            int LENJWORK, SqpState& state);

// The iteration itself, on the partitioned workspace (called by SQPOPT; the
// first fourteen arguments are SQPOPT's). LENSUB is the number of elements
// of SUBWORK that really exist: a subproblem is solved only when it fits.
// JWORK must hold sqpJworkNeeded elements.
void SQPOPTB(int NCON, int NEQC, int LDCON, int NVAR, double* X, const double* XLOW,
             const double* XUPP, double FVAL, const double* CVAL, double* GRAD, double* CJAC,
             double& ACC, int& ITER, int& MODE, double* MULT, double* LFAC, double* XSAVE,
             double* PENWT, double* SDIR, double* UVEC, double* VVEC, double* SUBWORK,
             int* JWORK, int LENSUB, SqpState& state);

}  // namespace vrfb::sqp

namespace vrfb {
using sqp::SQPOPT;
using sqp::SqpState;
}  // namespace vrfb
