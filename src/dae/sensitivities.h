// Forward sensitivities: what a caller hands the integrator when it asks for
// the derivatives of the solution with respect to NP parameters
// (INFO(19) = NP > 0; the options, the layout of Y and the work lengths are
// in ddaeint.h).
//
// For parameters p_1 .. p_NP the sensitivities s_j = dy/dp_j satisfy the
// linear equations
//
//   G_j = F_y s_j + F_y' s_j' + dF/dp_j = 0,      j = 1 .. NP,
//
// along the solution. The integrator needs the sensitivity residuals G_j at
// trial values of (s_j, s_j'); INFO(20) says how it forms them:
//   0  both parts by one directional difference of RES per parameter:
//      (F(t, y + d*s_j, y' + d*s_j', p + d*e_j) - F(t, y, y', p)) / d, with
//      the parameters moved in place in P (below);
//   1  dF/dp_j from the caller's DFDP, the product F_y s_j + F_y' s_j' by a
//      directional difference of RES in (y, y') alone;
//   2  the whole of G_j from the caller's SENRES.
// A difference costs one RES evaluation per parameter at every corrector
// iteration. Its increment moves no component of the state (and, method 0,
// no parameter) by more than sqrt(UROUND) of its size, so the difference is
// accurate to about sqrt(UROUND) times the ratio of the residual's largest
// terms to the product: enough for tolerances down to about 1e-6 on a
// well-scaled problem. Tighter tolerances, or a state whose components
// differ by orders of magnitude within one residual, need the exact
// residuals of method 2: no corrector converges below the noise of its own
// residuals.
#pragma once

#include "common/function_ref.h"

namespace vrfb::dae {

// Values of INFO(20).
namespace sensmethod {
inline constexpr int DIFFERENCES = 0;
inline constexpr int CALLERS_DFDP = 1;
inline constexpr int CALLERS_RESIDUAL = 2;
inline constexpr int LAST = CALLERS_RESIDUAL;
}  // namespace sensmethod

// DFDP(T, Y, YPRIME, NP, DFDP, IRES, RPAR, IPAR, SENPAR): stores dF/dp_j at
// the state (T, Y, YPRIME) (NY values each) into DFDP[(j-1)*NY .. j*NY-1],
// j = 1 .. NP. IRES as for RES: 0 on entry, -1 point unusable, -2 stop.
using ParamDerivFn = FunctionRef<void(double t, const double* y, const double* yprime, int np,
                                      double* dfdp, int& ires, double* rpar, int* ipar,
                                      void* senpar)>;

// SENRES(T, Y, YPRIME, NP, S, SPRIME, G, IRES, RPAR, IPAR, SENPAR): stores
// G_j = F_y S_j + F_y' SPRIME_j + dF/dp_j at the state (T, Y, YPRIME) into
// G[(j-1)*NY .. j*NY-1], where S_j = S[(j-1)*NY ..] and SPRIME_j likewise,
// j = 1 .. NP. IRES as for RES.
using SensResFn = FunctionRef<void(double t, const double* y, const double* yprime, int np,
                                   const double* s, const double* sprime, double* g, int& ires,
                                   double* rpar, int* ipar, void* senpar)>;

// The caller's description of the parameters, passed as EXT20 (a pointer to
// it). It must live for the whole integration; the integrator reads it and
// changes nothing in it but P during method 0's residual evaluations.
struct SensitivityProblem {
  // Method 0: the NP parameter values that RES reads at every call (for
  // instance a slice of RPAR). Each difference moves one of them by its
  // increment and puts back the value it had, bit for bit, before the
  // evaluation returns.
  double* p = nullptr;
  // Method 0: typical magnitudes of the parameters (NP values, > 0) for the
  // increments; null: |p_j|, or 1 where p_j is 0.
  const double* pscale = nullptr;
  ParamDerivFn dfdp;    // method 1
  SensResFn residual;   // method 2
};

}  // namespace vrfb::dae
