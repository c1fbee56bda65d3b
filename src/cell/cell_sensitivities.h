// The sensitivity residuals of the cell model with respect to its
// parameters x_k = -ln D_k (k = 1..5), for the integrator's sensitivities
// (dae/sensitivities.h):
//
//   G_k = F_y s_k + F_y' s_k' + dF/dx_k,
//
// exact to rounding: the residual formulas of cell_model.h evaluated once in
// dual numbers that carry the five directional derivatives along, the state
// moving along (s_k, s_k') and the parameters entering through D_k =
// exp(-x_k) (dD_k/dx_k = -D_k) and the field factor's I/D5
// (d(I/D5)/dx_5 = I/D5). One evaluation gives all five G_k.
//
// The s_k and G_k are stored in blocks of the seven state components:
// s[7(k-1) .. 7k-1], as the integrator lays them out after the state.
#pragma once

#include "cell/cell_model.h"

namespace vrfb::cell {

// Stage one (charging) and stage two (discharging). Read y[0..6],
// yprime[0..5], s and sprime [35]; write g[35].
void stageOneSensitivityResidual(const ModelConstants& m, const double* y, const double* yprime,
                                 const double* s, const double* sprime, double* g);
void stageTwoSensitivityResidual(const ModelConstants& m, const double* y, const double* yprime,
                                 const double* s, const double* sprime, double* g);

// In the integrator's form (SensResFn): SENPAR points to the simulation's
// ModelConstants, as for DRES1 and DRES111; NP must be 5; T, RPAR and IPAR
// are not read, IRES is left as it is.
void DSENS1(double T, const double* Y, const double* YPRIME, int NP, const double* S,
            const double* SPRIME, double* G, int& IRES, double* RPAR, int* IPAR, void* SENPAR);
void DSENS111(double T, const double* Y, const double* YPRIME, int NP, const double* S,
              const double* SPRIME, double* G, int& IRES, double* RPAR, int* IPAR,
              void* SENPAR);

}  // namespace vrfb::cell
