// Residual routines of the two simulation stages, in the form the integrator
// calls them (see dae/callbacks.h): F(T, Y, YPRIME) into DELTA, seven
// components, with RPAR(1..5) = -ln D of V2+, V3+, V4+, V5+ and protons.
//
// Each call reads all eight lines of "Experimental conditions.txt" in the
// current directory afresh, so a condition changed in the file takes effect
// from the next evaluation on, and then evaluates the stage's cell model
// (cell_model.h). T, CJ, IPAR and SENPAR are not used; Y, YPRIME and RPAR are
// only read. Whatever NEQ the integrator was given, exactly seven components
// are read and written.
//
// IRES is left unchanged on success: the model never asks for a smaller step.
// If the conditions file cannot be read (every simulation reads and checks it
// before it starts, so this means it vanished or was changed to something
// unreadable during the simulation), IRES is set to -2 so that the
// integration stops (IDID = -11), and DELTA is left untouched; REACTION1 then
// reports the file's error. Nothing is printed here.
#pragma once

namespace vrfb::cell {

// Stage one: charging at the current of line 1.
void DRES1(double T, double* Y, double* YPRIME, double CJ, double* DELTA, int& IRES,
           double* RPAR, int* IPAR, void* SENPAR);

// Stage two: discharging at the same current magnitude.
void DRES111(double T, double* Y, double* YPRIME, double CJ, double* DELTA, int& IRES,
             double* RPAR, int* IPAR, void* SENPAR);

}  // namespace vrfb::cell
