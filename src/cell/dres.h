// Residual routines of the two simulation stages, in the form the integrator
// calls them (see dae/callbacks.h): F(T, Y, YPRIME) into DELTA, seven
// components.
//
// The caller's data arrive through SENPAR, which must point to the
// simulation's ModelConstants (cell_model.h): the run's conditions and the
// quantities formed from them and from the simulation's parameters
// RPAR(1..5) = -ln D of V2+, V3+, V4+, V5+ and protons, formed once when the
// simulation starts. The stage drivers hand the same pointer to the
// integrator, which passes it on unchanged. T, CJ, RPAR and IPAR are not
// read; Y and YPRIME are only read. Whatever NEQ the integrator was given,
// exactly seven components are read and written. IRES is left unchanged:
// the model never asks for a smaller step or a stop. Nothing is read from a
// file and nothing is printed.
#pragma once

namespace vrfb::cell {

// Stage one: charging at the current of the conditions.
void DRES1(double T, double* Y, double* YPRIME, double CJ, double* DELTA, int& IRES,
           double* RPAR, int* IPAR, void* SENPAR);

// Stage two: discharging at the same current magnitude.
void DRES111(double T, double* Y, double* YPRIME, double CJ, double* DELTA, int& IRES,
             double* RPAR, int* IPAR, void* SENPAR);

}  // namespace vrfb::cell
