// Names of the integrator's option elements and of the fixed slots of its
// work arrays. All numbers are 1-based positions, to be used through the
// one-based views: Vec1 iwork(IWORK); iwork(iw::NSTEPS) += 1.
#pragma once

namespace vrfb::dae {

// Elements of the option vector INFO (30 integers).
namespace info {
inline constexpr int CALL = 1;            // 0 first call, 1 continuation, -1 after an error
inline constexpr int TOL_VECTORS = 2;     // 1: RTOL, ATOL are vectors
inline constexpr int EVERY_STEP = 3;      // 1: return after every step
inline constexpr int USE_TSTOP = 4;       // 1: never step past TSTOP
inline constexpr int JAC_KIND = 5;        // 0 finite differences, 1 caller's JAC, 2-3 extensions
inline constexpr int MATRIX_STORAGE = 6;  // 0 dense, 1 banded, 2 caller-sized
inline constexpr int USE_HMAX = 7;        // 1: HMAX bounds the step size
inline constexpr int USE_H0 = 8;          // 1: first step size from RWORK(H)
inline constexpr int USE_MAXORD = 9;      // 1: MAXORD from IWORK(MAXORD)
inline constexpr int CONSTRAINTS = 10;    // 0-3
inline constexpr int INITIAL_VALUES = 11; // 0-6
inline constexpr int KRYLOV = 12;         // 1: Krylov method
inline constexpr int KRYLOV_CONTROLS = 13;
inline constexpr int STOP_AFTER_IC = 14;  // 1: return with IDID = 4 after the initial values
inline constexpr int KRYLOV_FLAG = 15;
inline constexpr int EXCLUDE_ALGEBRAIC = 16;  // 1: ID < 0 components out of the error test
inline constexpr int IC_CONTROLS = 17;    // 1: initial-value controls from the work arrays
inline constexpr int TRAILING_WEIGHTS = 18;
inline constexpr int NSENS = 19;          // number of sensitivity parameters
inline constexpr int SENS_METHOD = 20;
inline constexpr int KEEP_SENSDQ = 21;
inline constexpr int SENS_IWORK = 22;
inline constexpr int SENS_NORMS = 23;
inline constexpr int SPLIT = 24;
inline constexpr int REFORM_MATRIX = 25;  // 2: re-form the iteration matrix at every step
inline constexpr int PROC_INDEX = 26;
inline constexpr int NPROCS = 27;
inline constexpr int NTRAILING = 28;
inline constexpr int EXT29 = 29;
inline constexpr int EXT30 = 30;
inline constexpr int LENGTH = 30;
}  // namespace info

// Result codes IDID of the integrator (see ddaeint.h), also the codes the
// step, the corrector and the initial-value routines hand up to it.
namespace idid {
inline constexpr int STEP_TAKEN = 1;          // also: the step or the computation succeeded
inline constexpr int TSTOP_REACHED = 2;
inline constexpr int TOUT_REACHED = 3;
inline constexpr int INITIAL_VALUES_DONE = 4;
inline constexpr int ROOT_FOUND = 5;
// The same 5 from the initial-value routine: with INFO(11) = 5 a pass that
// did not converge; the run goes on, with a warning after the second pass.
inline constexpr int IC_SECOND_PASS_FAILED = 5;
inline constexpr int TOO_MUCH_WORK = -1;      // the steps of one call ran out before TOUT
inline constexpr int TOLERANCES_ENLARGED = -2;
inline constexpr int WEIGHT_NOT_POSITIVE = -3;
inline constexpr int PRECONDITIONER_FAILED = -5;  // with an iterative linear solver
inline constexpr int ERROR_TEST_FAILED = -6;
inline constexpr int CORRECTOR_FAILED = -7;
inline constexpr int MATRIX_SINGULAR = -8;
inline constexpr int CORRECTOR_AND_ERROR_TEST_FAILED = -9;
inline constexpr int RES_FAILED = -10;        // corrector failures after RES returned IRES = -1
inline constexpr int RES_STOPPED = -11;       // RES returned IRES = -2
inline constexpr int INITIAL_VALUES_FAILED = -12;
inline constexpr int PSOL_FAILED = -13;           // with an iterative linear solver
inline constexpr int LINEAR_SOLVER_FAILED = -14;  // with an iterative linear solver
inline constexpr int ILLEGAL_INPUT = -33;
}  // namespace idid

// Fixed slots 1 to 40 of IWORK.
namespace iw {
inline constexpr int ML = 1;
inline constexpr int MU = 2;
inline constexpr int MAXORD = 3;
inline constexpr int MATKIND = 4;
inline constexpr int MATSTATE = 5;   // -1 must be re-formed, 0 just formed, 1 in use
inline constexpr int STEPPHASE = 6;
inline constexpr int ORDER = 7;
inline constexpr int ORDERPREV = 8;
inline constexpr int NSAMEH = 9;
inline constexpr int NSTCALL = 10;
inline constexpr int NSTEPS = 11;
inline constexpr int NRESEVAL = 12;
inline constexpr int NMATEVAL = 13;
inline constexpr int NERRFAIL = 14;
inline constexpr int NCONVFAIL = 15;
inline constexpr int NLINFAIL = 16;
inline constexpr int LENIW = 17;
inline constexpr int LENRW = 18;
inline constexpr int NNEWTON = 19;
inline constexpr int NLINITER = 20;
inline constexpr int NPSOLVE = 21;
inline constexpr int NSENSEVAL = 22;
inline constexpr int KRYLOVOPT = 23;
inline constexpr int MAXL = 24;
inline constexpr int KMP = 25;
inline constexpr int NRMAX = 26;
inline constexpr int LENWP = 27;
inline constexpr int LENIWP = 28;
inline constexpr int LOCWP = 29;
inline constexpr int LOCIWP = 30;
// Settings of the first call that continuation calls use without
// recomputing them, and whether the first step is still to be taken,
// packed as NONNEG + 2*CONSTRAINED + 4*FIRSTSTEP + 8*NSENSBLOCKS (see
// firstcall below). Kept in the work array so that the integration carries
// them, not the program.
inline constexpr int FIRSTCALL = 31;
inline constexpr int MXNIT = 32;
inline constexpr int MXNJ = 33;
inline constexpr int MXNH = 34;
inline constexpr int LSOFF = 35;
inline constexpr int LENPD = 36;
inline constexpr int NSTATE = 37;
inline constexpr int KRYLOV_COUNTER = 38;
inline constexpr int NROOTEVAL = 39;
inline constexpr int ROOTFOUND = 40;
inline constexpr int FIXED = 40;     // ICNSTR, ID and IPVT follow
inline constexpr int ICNSTR = 41;    // constraint codes, when INFO(10) is 1 or 3
}  // namespace iw

// Packing of IWORK(iw::FIRSTCALL).
namespace firstcall {
struct Settings {
  int nonneg = 0;       // 1: the corrector enforces y >= 0 (INFO(10) = 2 or 3)
  int constrained = 0;  // 1: constraint codes present (INFO(10) = 1 or 3)
  int firststep = 0;    // 1: no step attempted yet (an error return came first)
  int nsensblocks = 0;  // sensitivity blocks handled by this process
};
inline constexpr int pack(const Settings& s) {
  return s.nonneg + 2 * s.constrained + 4 * s.firststep + 8 * s.nsensblocks;
}
// v is never negative: its bits are the fields (shifts, not divisions,
// which would have to allow for a sign).
inline constexpr Settings unpack(int v) {
  const unsigned u = static_cast<unsigned>(v);
  return Settings{static_cast<int>(u & 1u), static_cast<int>((u >> 1) & 1u),
                  static_cast<int>((u >> 2) & 1u), static_cast<int>(u >> 3)};
}
}  // namespace firstcall

// Fixed slots 1 to 60 of RWORK.
namespace rw {
inline constexpr int TSTOP = 1;
inline constexpr int HMAX = 2;
inline constexpr int H = 3;
inline constexpr int TCUR = 4;
inline constexpr int CJ = 5;
inline constexpr int CJMAT = 6;
inline constexpr int HPREV = 7;
inline constexpr int RATEMEM = 8;
inline constexpr int UROUND = 9;
inline constexpr int EPLI = 10;
inline constexpr int SQRTNY = 11;
inline constexpr int RSQRTNY = 12;
inline constexpr int EPCON = 13;
inline constexpr int STPTOL = 14;
inline constexpr int EPINIT = 15;
inline constexpr int SENSDQ = 16;
inline constexpr int ALPHA = 21;     // alpha(1..6) at ALPHA .. ALPHA+5
inline constexpr int BETA = 27;
inline constexpr int GAMMA = 33;
inline constexpr int PSI = 39;
inline constexpr int SIGMA = 45;
inline constexpr int TROOT0 = 51;
inline constexpr int TLAST = 52;
inline constexpr int FIXED = 60;     // the computed blocks start at 61
}  // namespace rw

}  // namespace vrfb::dae
