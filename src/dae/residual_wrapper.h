// The residual wrapper every integrator routine evaluates F(t, y, y') through,
// and the pass-through data of the integrator's sensitivity extension.
#pragma once

#include "dae/callbacks.h"

namespace vrfb::dae {

// What the step, corrector and initial-value routines hand through for the
// extensions of the option vector: SENPAR, the ninth argument of RES and
// JAC; the option elements INFO(19) to INFO(30) (the corrector reads
// INFO(25), the matrix re-formation switch, and INFO(28), the number of
// trailing components, from them); and, with sensitivities (INFO(19) > 0),
// the caller's description of them in EXT20 (a SensitivityProblem,
// sensitivities.h), the sensitivity area of RWORK and the number of blocks
// the error norms run over.
struct ExtArgs {
  const int* INFO19 = nullptr;  // &INFO(19); nullptr reads as all zero
  void* SENPAR = nullptr;       // passed unchanged to RES and JAC
  void* EXT20 = nullptr;        // the caller's four extension slots; only
  void* EXT21 = nullptr;        // EXT20 is read, and only with sensitivities
  void* EXT22 = nullptr;
  void* EXT23 = nullptr;
  double* SENSWORK = nullptr;   // the sensitivity area (Layout::sens)
  int* SENSPIVOTS = nullptr;    // the pivots of its matrix (after IPVT)
  // Blocks of NY components that the error estimates measure, each with its
  // own weights, the largest norm counting: 1 (the state), or NP + 1 when the
  // sensitivities take part in the error test (INFO(23) = 0).
  int ERRBLOCKS = 1;
};

// INFO(K) for K = 19 to 30 through EXT (0 when EXT.INFO19 is null).
inline int extInfo(const ExtArgs& EXT, int K) {
  return EXT.INFO19 == nullptr ? 0 : EXT.INFO19[K - 19];
}

// DDSEN: evaluates DELTA = F(T, Y, YPRIME) by RES(T, Y, YPRIME, CJ, DELTA,
// IRES, RPAR, IPAR, EXT.SENPAR) and adds 1 to IWORK(NRESEVAL) unless RES
// returned IRES = 3. IRES is passed through as the caller set it (every
// caller sets 0 first); RES may set -1 (point unusable) or -2 (stop).
// RES sees the state only (its first NY components); the sensitivity
// residuals are formed apart from it (sensitivity_corrector.h) and counted in
// IWORK(NSENSEVAL).
void DDSEN(ResFn RES, int NEQ, double T, double* Y, double* YPRIME, double CJ, double* DELTA,
           int& IRES, double* RPAR, int* IPAR, int* IWORK, const ExtArgs& EXT);

}  // namespace vrfb::dae
